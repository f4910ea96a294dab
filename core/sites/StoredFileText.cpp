#include "sites/StoredFileText.h"

#include <QBuffer>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>

#include <rapidjson/reader.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

namespace {

// One JSON value that is not a list or an object.
struct Scalar
{
    enum class Kind
    {
        Other,
        Integer,
        Real,
        Text
    } kind = Kind::Other;
    qint64 integer = 0;
    double real = 0;
    QByteArrayView text;

    // As QJsonValue::toInteger(): a whole number that fits, else 0.
    qint64 toInteger() const
    {
        if (kind == Kind::Integer)
            return integer;
        // 2^63 is the first double past the range.
        if (kind == Kind::Real && std::isfinite(real) && real == std::trunc(real) &&
            real >= -9223372036854775808.0 && real < 9223372036854775808.0)
            return qint64(real);
        return 0;
    }
    // As QJsonValue::toInt().
    int toInt() const
    {
        const qint64 n = toInteger();
        return n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max() ? int(n)
                                                                                            : 0;
    }
    QString toString() const { return kind == Kind::Text ? QString::fromUtf8(text) : QString(); }
};

// The file a block at a time, as the reader asks for characters: at
// thousands of sites, the whole file in fresh memory cost the reading a
// third of its time. Keeps what it reads while asked to record (a site's
// options, for Qt's parser), and notes a NUL, where the reader would stop
// as at the end.
class BlockStream
{
public:
    using Ch = char;

    explicit BlockStream(QIODevice& device)
        : m_device(device), m_block(kBlockBytes, Qt::Uninitialized)
    {
        refill();
    }

    Ch Peek() const { return m_at < m_end ? *m_at : '\0'; }
    Ch Take()
    {
        if (m_at == m_end)
            return '\0';
        const Ch c = *m_at++;
        ++m_taken;
        if (m_at == m_end)
            refill();
        return c;
    }
    size_t Tell() const { return m_taken; }

    // Only for parsing in place, which this reader does not do.
    Ch* PutBegin()
    {
        RAPIDJSON_ASSERT(false);
        return nullptr;
    }
    void Put(Ch) { RAPIDJSON_ASSERT(false); }
    void Flush() { RAPIDJSON_ASSERT(false); }
    size_t PutEnd(Ch*)
    {
        RAPIDJSON_ASSERT(false);
        return 0;
    }

    // What is taken from here on is kept, a block's part at a time.
    void startRecording()
    {
        m_recorded.resize(0); // keeps its room for the next site's options
        m_recordedFrom = m_at;
        m_recording = true;
    }
    // What was taken since startRecording(); good until it is called again.
    QByteArrayView stopRecording()
    {
        m_recorded.append(m_recordedFrom, m_at - m_recordedFrom);
        m_recording = false;
        return m_recorded;
    }
    // A NUL came before the end, or the device failed: the text is not what
    // the reader saw.
    bool incomplete() const { return m_sawNul || m_failed; }

private:
    static constexpr qsizetype kBlockBytes = 64 * 1024;

    void refill()
    {
        if (m_recording)
            m_recorded.append(m_recordedFrom, m_end - m_recordedFrom);
        const qint64 n = m_device.read(m_block.data(), m_block.size());
        m_failed = m_failed || n < 0;
        m_at = m_block.constData();
        m_end = m_at + std::max<qint64>(n, 0);
        m_recordedFrom = m_at;
        m_sawNul = m_sawNul || std::memchr(m_at, '\0', size_t(m_end - m_at)) != nullptr;
    }

    QIODevice& m_device;
    QByteArray m_block;
    const char* m_at = nullptr;
    const char* m_end = nullptr;
    size_t m_taken = 0;
    bool m_recording = false;
    QByteArray m_recorded;
    const char* m_recordedFrom = nullptr;
    bool m_sawNul = false;
    bool m_failed = false;
};

class Handler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Handler>
{
public:
    Handler(StoredFileText& out, BlockStream& stream) : m_out(out), m_stream(stream) {}

    bool rootWasObject() const { return m_rootWasObject; }

    bool Null() { return scalar({}); }
    bool Bool(bool) { return scalar({}); }
    bool Int(int n) { return Int64(n); }
    bool Uint(unsigned n) { return Int64(n); }
    bool Int64(int64_t n)
    {
        Scalar s;
        s.kind = Scalar::Kind::Integer;
        s.integer = n;
        return scalar(s);
    }
    bool Uint64(uint64_t n)
    {
        if (n <= uint64_t(std::numeric_limits<qint64>::max()))
            return Int64(int64_t(n));
        Scalar s;
        s.kind = Scalar::Kind::Real;
        s.real = double(n);
        return scalar(s);
    }
    bool Double(double d)
    {
        Scalar s;
        s.kind = Scalar::Kind::Real;
        s.real = d;
        return scalar(s);
    }
    bool String(const char* text, rapidjson::SizeType length, bool)
    {
        Scalar s;
        s.kind = Scalar::Kind::Text;
        s.text = QByteArrayView(text, qsizetype(length));
        return scalar(s);
    }
    bool Key(const char* text, rapidjson::SizeType length, bool)
    {
        if (m_skip > 0)
            return true;
        const QByteArrayView key(text, qsizetype(length));
        if (m_where == Where::Root) {
            m_rootKey = key == "version"   ? RootKey::Version
                        : key == "nextId"  ? RootKey::NextId
                        : key == "retired" ? RootKey::Retired
                        : key == "sites"   ? RootKey::Sites
                        : key == "groups"  ? RootKey::Groups
                                           : RootKey::Other;
        } else if (m_where == Where::Site) {
            m_siteKey = key == "id"         ? SiteField::Id
                        : key == "name"     ? SiteField::Name
                        : key == "url"      ? SiteField::Url
                        : key == "keyword"  ? SiteField::Keyword
                        : key == "settings" ? SiteField::Settings
                                            : SiteField::Other;
        }
        return true;
    }
    bool StartObject() { return open(true); }
    bool StartArray() { return open(false); }
    bool EndObject(rapidjson::SizeType members) { return close(members); }
    bool EndArray(rapidjson::SizeType) { return close(0); }

private:
    // Qt's parser refuses a document nested deeper.
    static constexpr int kMaxDepth = 1024;

    enum class Where
    {
        Top,
        Root,
        Retired,
        Sites,
        Site
    };
    enum class RootKey
    {
        Other,
        Version,
        NextId,
        Retired,
        Sites,
        Groups
    };
    enum class SiteField
    {
        Other,
        Id,
        Name,
        Url,
        Keyword,
        Settings
    };

    bool open(bool object)
    {
        if (++m_depth > kMaxDepth)
            return false;
        if (m_skip > 0) {
            ++m_skip;
            return true;
        }
        switch (m_where) {
        case Where::Top:
            m_rootWasObject = object;
            if (object)
                m_where = Where::Root;
            else
                m_skip = 1;
            return true;
        case Where::Root:
            if (!object && m_rootKey == RootKey::Retired) {
                m_out.retired.clear();
                m_where = Where::Retired;
                return true;
            }
            if (!object && m_rootKey == RootKey::Sites) {
                m_out.sites.clear();
                m_where = Where::Sites;
                return true;
            }
            rootValue({});
            if (!object && m_rootKey == RootKey::Groups) {
                // A few groups at most: Qt's parser reads them.
                m_stream.startRecording();
                m_recording = Recording::Groups;
            }
            m_skip = 1;
            return true;
        case Where::Retired:
            m_out.retired.append(kNoSite);
            m_skip = 1;
            return true;
        case Where::Sites:
            m_out.sites.append(SiteEntry());
            if (object)
                m_where = Where::Site;
            else
                m_skip = 1;
            return true;
        case Where::Site:
            siteValue({});
            if (object && m_siteKey == SiteField::Settings) {
                // The iterative reader calls before it takes the brace.
                m_stream.startRecording();
                m_recording = Recording::Settings;
            }
            m_skip = 1;
            return true;
        }
        return true;
    }

    bool close(rapidjson::SizeType members)
    {
        --m_depth;
        if (m_skip > 0) {
            if (--m_skip == 0 && m_recording != Recording::None) {
                const Recording recorded = std::exchange(m_recording, Recording::None);
                // ... and before it takes the closing one.
                const QByteArrayView text = m_stream.stopRecording();
                // Most sites have no options: their empty object needs no parser.
                if (recorded == Recording::Settings && members > 0)
                    m_out.sites.last().settings = SiteSettings::fromJson(
                        QJsonDocument::fromJson(text.toByteArray() + '}').object());
                if (recorded == Recording::Groups)
                    m_out.groups = SiteGroup::listFromJson(
                        QJsonDocument::fromJson(text.toByteArray() + ']').array());
            }
            return true;
        }
        switch (m_where) {
        case Where::Top:
        case Where::Root:
            m_where = Where::Top;
            break;
        case Where::Retired:
        case Where::Sites:
            m_where = Where::Root;
            break;
        case Where::Site:
            m_where = Where::Sites;
            break;
        }
        return true;
    }

    bool scalar(const Scalar& value)
    {
        if (m_skip > 0)
            return true;
        switch (m_where) {
        case Where::Top:
            break;
        case Where::Root:
            rootValue(value);
            break;
        case Where::Retired:
            m_out.retired.append(value.toInteger());
            break;
        case Where::Sites:
            m_out.sites.append(SiteEntry());
            break;
        case Where::Site:
            siteValue(value);
            break;
        }
        return true;
    }

    void rootValue(const Scalar& value)
    {
        switch (m_rootKey) {
        case RootKey::Version:
            m_out.version = value.toInt();
            break;
        case RootKey::NextId:
            m_out.nextId = value.toInteger();
            break;
        case RootKey::Retired:
            m_out.retired.clear();
            break;
        case RootKey::Sites:
            m_out.sites.clear();
            break;
        case RootKey::Groups:
            m_out.groups.clear();
            break;
        case RootKey::Other:
            break;
        }
    }

    void siteValue(const Scalar& value)
    {
        SiteEntry& site = m_out.sites.last();
        switch (m_siteKey) {
        case SiteField::Id:
            site.id = value.toInteger();
            break;
        case SiteField::Name:
            site.key.name = value.toString();
            break;
        case SiteField::Url:
            site.key.url = value.toString();
            break;
        case SiteField::Keyword:
            site.key.keyword = value.toString();
            break;
        case SiteField::Settings:
            site.settings = SiteSettings();
            break;
        case SiteField::Other:
            break;
        }
    }

    StoredFileText& m_out;
    BlockStream& m_stream;
    Where m_where = Where::Top;
    RootKey m_rootKey = RootKey::Other;
    SiteField m_siteKey = SiteField::Other;
    int m_depth = 0;
    int m_skip = 0; // the depth inside a value that is passed over
    bool m_rootWasObject = false;
    // The value whose text is kept for Qt's parser.
    enum class Recording
    {
        None,
        Settings,
        Groups
    } m_recording = Recording::None;
};

// The text as QJsonDocument reads it: for what only Qt's parser takes.
std::optional<StoredFileText> readByDocument(const QByteArray& json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject root = document.object();
    StoredFileText text;
    text.version = root.value(QStringLiteral("version")).toInt();
    text.nextId = root.value(QStringLiteral("nextId")).toInteger();
    for (const QJsonValue& id : root.value(QStringLiteral("retired")).toArray())
        text.retired.append(id.toInteger());
    for (const QJsonValue& v : root.value(QStringLiteral("sites")).toArray()) {
        const QJsonObject o = v.toObject();
        SiteEntry site;
        site.id = o.value(QStringLiteral("id")).toInteger();
        site.key = {o.value(QStringLiteral("name")).toString(),
                    o.value(QStringLiteral("url")).toString(),
                    o.value(QStringLiteral("keyword")).toString()};
        site.settings = SiteSettings::fromJson(o.value(QStringLiteral("settings")).toObject());
        text.sites.append(std::move(site));
    }
    text.groups = SiteGroup::listFromJson(root.value(QStringLiteral("groups")));
    return text;
}

} // namespace

std::optional<StoredFileText> StoredFileText::parse(const QByteArray& json)
{
    QBuffer buffer;
    buffer.setData(json);
    if (!buffer.open(QIODevice::ReadOnly))
        return std::nullopt;
    return read(buffer);
}

std::optional<StoredFileText> StoredFileText::read(QIODevice& device)
{
    const qint64 start = device.pos();
    StoredFileText text;
    // Room for the sites a file of this size holds at most; only the part
    // used is ever touched.
    if (!device.isSequential())
        text.sites.reserve((device.size() - start) / 64);
    BlockStream stream(device);
    Handler handler(text, stream);
    rapidjson::Reader reader;
    // Iterative: a file nested deep by hand cannot run the stack out; the
    // encoding is checked, as Qt's parser checks it.
    constexpr unsigned kFlags =
        rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag;
    const bool parsed = !reader.Parse<kFlags>(stream, handler).IsError();
    // The reader stops at a NUL as at the end: a text with one inside is
    // left to Qt's parser, as is one the reader refuses (Qt's parser is the
    // more lenient: what it takes, the store takes).
    if (parsed && !stream.incomplete())
        return handler.rootWasObject() ? std::optional(std::move(text)) : std::nullopt;
    if (device.isSequential() || !device.seek(start))
        return std::nullopt;
    return readByDocument(device.readAll());
}
