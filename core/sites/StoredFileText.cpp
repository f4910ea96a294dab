#include "sites/StoredFileText.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <rapidjson/reader.h>

#include <cmath>
#include <cstdint>
#include <limits>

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

class Handler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Handler>
{
public:
    Handler(StoredFileText& out, QByteArrayView json, const rapidjson::StringStream& stream)
        : m_out(out), m_json(json), m_stream(stream)
    {
    }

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
        Sites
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
                // The reader may or may not have taken the brace yet.
                qsizetype at = qsizetype(m_stream.Tell());
                if (at >= m_json.size() || m_json.at(at) != '{')
                    --at;
                m_settingsStart = at;
                m_inSettings = true;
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
            if (--m_skip == 0 && m_inSettings) {
                m_inSettings = false;
                qsizetype end = qsizetype(m_stream.Tell());
                if (end < m_json.size() && m_json.at(end) == '}')
                    ++end;
                // Most sites have no options: their empty object needs no parser.
                if (members > 0)
                    m_out.sites.last().settings = SiteSettings::fromJson(
                        QJsonDocument::fromJson(
                            m_json.sliced(m_settingsStart, end - m_settingsStart).toByteArray())
                            .object());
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
    QByteArrayView m_json;
    const rapidjson::StringStream& m_stream;
    Where m_where = Where::Top;
    RootKey m_rootKey = RootKey::Other;
    SiteField m_siteKey = SiteField::Other;
    int m_depth = 0;
    int m_skip = 0; // the depth inside a value that is passed over
    bool m_rootWasObject = false;
    bool m_inSettings = false;
    qsizetype m_settingsStart = 0;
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
    return text;
}

} // namespace

std::optional<StoredFileText> StoredFileText::parse(const QByteArray& json)
{
    // The reader stops at a NUL, which a QByteArray always has after its
    // end; a text with one inside is left to Qt's parser.
    if (json.contains('\0'))
        return readByDocument(json);
    StoredFileText text;
    // Room for the sites a file of this size holds at most; only the part
    // used is ever touched.
    text.sites.reserve(json.size() / 64);
    rapidjson::StringStream stream(json.constData());
    Handler handler(text, json, stream);
    rapidjson::Reader reader;
    // Iterative: a file nested deep by hand cannot run the stack out; the
    // encoding is checked, as Qt's parser checks it.
    constexpr unsigned kFlags =
        rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag;
    if (!reader.Parse<kFlags>(stream, handler).IsError())
        return handler.rootWasObject() ? std::optional(std::move(text)) : std::nullopt;
    // Qt's parser is the more lenient: what it takes, the store takes.
    return readByDocument(json);
}
