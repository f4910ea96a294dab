/*
 * Converts between a flat list of strings and the bytes of the site file, and does the disk access
 * for it. Loading runs the bytes through decode and then parse; append and save both go through
 * serialize, which quotes the values and calls encode. Grouping values into sites is left to the
 * caller. Failures come back as a status or as false with an optional error text, and no state is
 * kept between calls except the path.
 */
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
} // namespace

SiteFile::SiteFile(QString path) : m_path(std::move(path)) {}

QString SiteFile::decode(const QByteArray& bytes)
{
    QStringDecoder decoder("GB18030");
    if (!decoder.isValid()) // no ICU: the file can still be read as far as it is plain ASCII
        return QString::fromLatin1(bytes);
    return decoder.decode(bytes);
}

QByteArray SiteFile::encode(const QString& text)
{
    QStringEncoder encoder("GB18030");
    if (!encoder.isValid())
        return text.toUtf8();
    return encoder.encode(text);
}

// Each pass of the loop reads one value and then at most one separator. A separator at the very
// end therefore adds no empty value: "a" followed by CR LF gives one value, and a second CR LF
// adds one empty value.
QStringList SiteFile::parse(const QString& text)
{
    QStringList values;
    const qsizetype n = text.size();
    qsizetype pos = 0;
    while (pos < n) {
        QString value;
        if (text.at(pos) == kQuote) {
            ++pos;
            while (pos < n) {
                const QChar c = text.at(pos);
                if (c == kQuote) {
                    // A doubled quote is looked for before the closing one. In "a""b" the quote
                    // after a is followed by another, so one quote is kept, both are skipped, and
                    // the value becomes a"b.
                    if (pos + 1 < n && text.at(pos + 1) == kQuote) {
                        value.append(kQuote);
                        pos += 2;
                        continue;
                    }
                    ++pos; // closing quote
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
            if (text.at(pos) == kComma) {
                ++pos;
            } else if (text.at(pos) == u'\r') {
                ++pos;
                // CR LF has to be taken as one separator; otherwise the LF would be read as a
                // blank line and push the later values out of their groups of three.
                if (pos < n && text.at(pos) == u'\n')
                    ++pos;
            } else {
                ++pos; // lone LF
            }
        }
    }
    return values;
}

QByteArray SiteFile::serialize(const QStringList& values)
{
    QString text;
    for (const QString& v : values) {
        text.append(kQuote);
        QString escaped = v;
        // Doubling the quotes is what lets parse tell them from the closing one. Commas and line
        // ends need no escape, as parse takes them literally inside quotes.
        escaped.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        text.append(escaped);
        text.append(kQuote);
        text.append(QStringLiteral("\r\n"));
    }
    return encode(text);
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
    // readAll returns only the bytes it got, so a read that broke off shows up here alone. Without
    // this test a partial list would be reported as Ok.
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
    QFile file(m_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    const QByteArray bytes = serialize(values);
    // The flush brings errors of the buffered write to light before success is reported.
    const bool ok = file.write(bytes) == bytes.size() && file.flush();
    if (!ok && error)
        *error = file.errorString();
    file.close();
    return ok;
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
    // The data goes to a temporary file, and only commit puts it in place of the old one. Each
    // return before that leaves the old file as it was.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    const QByteArray bytes = serialize(values);
    if (file.write(bytes) != bytes.size()) {
        if (error)
            *error = file.errorString();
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
