#include "sites/SiteFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

namespace {
constexpr char16_t kQuote = u'"';
constexpr char16_t kComma = u',';

bool isLineEnd(QChar c)
{
    return c == u'\r' || c == u'\n';
}

SiteFile::WriteHook& writeHook()
{
    static SiteFile::WriteHook hook;
    return hook;
}

QList<QByteArray> valueLines(const QStringList& values)
{
    QList<QByteArray> lines;
    lines.reserve(values.size());
    for (const QString& v : values)
        lines.append(SiteFile::serialize({v}));
    return lines;
}

// Where the text stopped: between values, inside an unquoted value or after a closing quote,
// or inside a quoted value that was never closed.
enum class End
{
    Boundary,
    Line,
    Quote
};

QStringList parseValues(const QString& text, End* end)
{
    QStringList values;
    const qsizetype n = text.size();
    qsizetype pos = 0;
    End at = End::Boundary;
    while (pos < n) {
        QString value;
        at = End::Line;
        if (text.at(pos) == kQuote) {
            ++pos;
            at = End::Quote;
            while (pos < n) {
                const QChar c = text.at(pos);
                if (c == kQuote) {
                    if (pos + 1 < n && text.at(pos + 1) == kQuote) {
                        value.append(kQuote);
                        pos += 2;
                        continue;
                    }
                    ++pos; // closing quote
                    at = End::Line;
                    break;
                }
                value.append(c);
                ++pos;
            }
            // Anything between the closing quote and the separator is not part of the value.
            while (pos < n && text.at(pos) != kComma && !isLineEnd(text.at(pos)))
                ++pos;
        } else {
            const qsizetype start = pos;
            while (pos < n && text.at(pos) != kComma && !isLineEnd(text.at(pos)))
                ++pos;
            value = text.mid(start, pos - start);
        }
        values.append(value);
        if (pos < n) {
            at = End::Boundary;
            if (text.at(pos) == kComma) {
                ++pos;
            } else if (text.at(pos) == u'\r') {
                ++pos;
                if (pos < n && text.at(pos) == u'\n')
                    ++pos;
            } else {
                ++pos; // lone LF
            }
        }
    }
    if (end)
        *end = at;
    return values;
}
} // namespace

SiteFile::SiteFile(QString path) : m_path(std::move(path)) {}

QString SiteFile::decode(const QByteArray& bytes)
{
    QStringDecoder decoder("GB18030");
    if (!decoder.isValid()) // no ICU: keep reading and writing symmetric, as UTF-8
        return QString::fromUtf8(bytes);
    // The decoder holds back a character cut off at the end of the bytes. A line feed, which
    // never continues a character, makes it give that up as a replacement character, as it
    // does once an appended line follows.
    QString text = decoder.decode(bytes + '\n');
    text.chop(1);
    return text;
}

QByteArray SiteFile::encode(const QString& text)
{
    QStringEncoder encoder("GB18030");
    if (!encoder.isValid())
        return text.toUtf8();
    return encoder.encode(text);
}

QStringList SiteFile::parse(const QString& text)
{
    return parseValues(text, nullptr);
}

QByteArray SiteFile::serialize(const QStringList& values)
{
    QString text;
    for (const QString& v : values) {
        text.append(kQuote);
        QString escaped = v;
        escaped.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        text.append(escaped);
        text.append(kQuote);
        text.append(QStringLiteral("\r\n"));
    }
    return encode(text);
}

QByteArray SiteFile::continuation(const QByteArray& existing)
{
    End end = End::Boundary;
    const qsizetype count = parseValues(decode(existing), &end).size();
    QByteArray bytes;
    if (end == End::Quote)
        bytes += '"';
    if (end != End::Boundary)
        bytes += "\r\n";
    for (qsizetype i = count % 3; i != 0 && i < 3; ++i)
        bytes += "\"\"\r\n";
    return bytes;
}

SiteFile::LoadResult SiteFile::load() const
{
    LoadResult result;
    QFile file(m_path);
    if (!file.exists()) {
        result.status = Status::Missing;
        return result;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        result.status = Status::Unreadable;
        result.error = file.errorString();
        return result;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        result.status = Status::Unreadable;
        result.error = file.errorString();
        return result;
    }
    file.close();
    result.values = parse(decode(bytes));
    return result;
}

bool SiteFile::append(const QStringList& values, QString* error) const
{
    // Unbuffered, so that after a failed write no buffer is left that closing could still push
    // into the file.
    QFile file(m_path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    const QByteArray existing = file.readAll();
    QList<QByteArray> chunks = valueLines(values);
    const QByteArray lead = continuation(existing);
    if (!lead.isEmpty())
        chunks.prepend(lead);
    if (!file.seek(existing.size()) || !writeChunks(file, chunks, error)) {
        // Half a site would shift every later value into the wrong cell.
        file.resize(existing.size());
        return false;
    }
    return true;
}

bool SiteFile::save(const QStringList& values, QString* error) const
{
    // The atomic replace would silently overwrite a file the operator made read-only.
    const QFileInfo info(m_path);
    if (info.exists() && !info.isWritable()) {
        if (error)
            *error = QStringLiteral("文件只读");
        return false;
    }
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    if (!writeChunks(file, valueLines(values), error)) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

bool SiteFile::reset(QString* error) const
{
    QFile file(m_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    file.close();
    return true;
}

void SiteFile::setWriteHook(WriteHook hook)
{
    writeHook() = std::move(hook);
}

bool SiteFile::writeChunks(QFileDevice& file, const QList<QByteArray>& chunks, QString* error)
{
    const WriteHook& hook = writeHook();
    // One round more than there are chunks: the last one asks whether the write may complete.
    for (qsizetype i = 0; i <= chunks.size(); ++i) {
        if (hook && !hook(file.pos())) {
            if (error)
                *error = QStringLiteral("磁盘已满");
            return false;
        }
        if (i < chunks.size() && file.write(chunks.at(i)) != chunks.at(i).size()) {
            if (error)
                *error = file.errorString();
            return false;
        }
    }
    return true;
}
