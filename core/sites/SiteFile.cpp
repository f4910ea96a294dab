#include "sites/SiteFile.h"

#include "DurableFile.h"
#include "sites/Utf8Values.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <cerrno>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {
constexpr char16_t kQuote = u'"';
constexpr char16_t kComma = u',';
// Code page 936 has the euro sign as the single byte 0x80; GB18030 has no single byte there.
constexpr char kEuroByte = '\x80';
constexpr char16_t kEuro = u'\u20AC';

bool isLineEnd(QChar c)
{
    return c == u'\r' || c == u'\n';
}

SiteFile::WriteHook& writeHook()
{
    static SiteFile::WriteHook hook;
    return hook;
}

// The value as its line of the file, quotes doubled, line end included.
QString valueLine(const QString& value)
{
    QString line;
    line.reserve(value.size() + 4);
    line.append(kQuote);
    if (value.contains(kQuote)) {
        for (const QChar c : value) {
            line.append(c);
            if (c == kQuote)
                line.append(kQuote);
        }
    } else {
        line.append(value);
    }
    line.append(kQuote);
    line.append(u"\r\n");
    return line;
}

QByteArray encodeWith(QStringEncoder& encoder, const QString& text)
{
    if (!encoder.isValid())
        return text.toUtf8();
    if (!text.contains(kEuro))
        return encoder.encode(text);
    QByteArray bytes;
    qsizetype from = 0;
    for (qsizetype at = text.indexOf(kEuro); at >= 0; at = text.indexOf(kEuro, from)) {
        bytes += QByteArray(encoder.encode(QStringView(text).mid(from, at - from)));
        bytes += kEuroByte;
        from = at + 1;
    }
    bytes += QByteArray(encoder.encode(QStringView(text).mid(from)));
    return bytes;
}

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// One encoder for the whole list: setting one up costs more than encoding a value.
QList<QByteArray> valueLines(const QStringList& values, SiteFile::Encoding encoding)
{
    QList<QByteArray> lines;
    lines.reserve(values.size());
    if (encoding != SiteFile::Encoding::Gb18030) {
        for (const QString& v : values)
            lines.append(valueLine(v).toUtf8());
        return lines;
    }
    QStringEncoder encoder("GB18030");
    for (const QString& v : values)
        lines.append(encodeWith(encoder, valueLine(v)));
    return lines;
}

// The whole file as save writes it: the mark first when the file had one.
QList<QByteArray> fileChunks(const QStringList& values, SiteFile::Encoding encoding)
{
    QList<QByteArray> chunks = valueLines(values, encoding);
    if (encoding == SiteFile::Encoding::Utf8WithBom)
        chunks.prepend(QByteArray(kByteOrderMark));
    return chunks;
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
            // Taken a stretch at a time, between doubled quotes: lists of
            // thousands of sites are read at start-up.
            qsizetype stretch = pos;
            while (pos < n) {
                if (text.at(pos) == kQuote) {
                    // Made to size when it is the whole value: appended to an
                    // empty string, it would be given room to grow.
                    if (value.isNull() && pos > stretch &&
                        !(pos + 1 < n && text.at(pos + 1) == kQuote))
                        value = QStringView(text).sliced(stretch, pos - stretch).toString();
                    else
                        value.append(QStringView(text).sliced(stretch, pos - stretch));
                    if (pos + 1 < n && text.at(pos + 1) == kQuote) {
                        value.append(kQuote);
                        pos += 2;
                        stretch = pos;
                        continue;
                    }
                    ++pos; // closing quote
                    at = End::Line;
                    break;
                }
                ++pos;
            }
            if (at == End::Quote)
                value.append(QStringView(text).sliced(stretch, pos - stretch));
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

namespace {
bool inRange(uchar b, uchar low, uchar high)
{
    return b >= low && b <= high;
}

// Where the bytes hold a lone 0x80: at the start of a character, not as the second byte of a
// two-byte one. Follows the byte structure of GB18030; a byte that starts no valid sequence
// stands alone.
QList<qsizetype> euroBytes(const QByteArray& bytes)
{
    QList<qsizetype> at;
    const auto* b = reinterpret_cast<const uchar*>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const uchar c = b[i];
        if (c == 0x80) {
            at.append(i);
            ++i;
        } else if (c < 0x80 || c == 0xFF) {
            ++i;
        } else if (i + 1 < n && (inRange(b[i + 1], 0x40, 0x7E) || inRange(b[i + 1], 0x80, 0xFE))) {
            i += 2;
        } else if (i + 3 < n && inRange(b[i + 1], 0x30, 0x39) && inRange(b[i + 2], 0x81, 0xFE) &&
                   inRange(b[i + 3], 0x30, 0x39)) {
            i += 4;
        } else {
            ++i;
        }
    }
    return at;
}

QString decodeGb18030(QStringDecoder& decoder, QByteArrayView bytes)
{
    // The decoder holds back a character cut off at the end of the bytes. A line feed, which
    // never continues a character, makes it give that up as a replacement character, as it
    // does once an appended line follows.
    // With the last line, in one call: handed over separately, ICU gives up a held-back pair
    // differently from how it does when more bytes follow it in the file. The lines before
    // it go first, on their own: after a line end the decoder holds nothing back, and a copy
    // of a list of thousands of sites to append one byte cost its start milliseconds.
    const qsizetype lastLine = bytes.lastIndexOf('\n') + 1;
    QString text = decoder.decode(bytes.first(lastLine));
    text += decoder.decode(bytes.sliced(lastLine).toByteArray() + '\n');
    text.chop(1);
    return text;
}
} // namespace

SiteFile::Encoding SiteFile::detectEncoding(const QByteArray& bytes)
{
    if (bytes.startsWith(kByteOrderMark))
        return Encoding::Utf8WithBom;
    const bool ascii = std::all_of(bytes.cbegin(), bytes.cend(),
                                   [](char c) { return static_cast<uchar>(c) < 0x80; });
    if (ascii)
        return Encoding::Gb18030;
    // Checked without decoding: at thousands of sites a text made only to be
    // thrown away cost the start more than the reading itself.
    if (!QByteArrayView(bytes).isValidUtf8())
        return Encoding::Gb18030;
    // Chinese in UTF-8 takes three bytes a character. Valid UTF-8 made of two-byte characters
    // only (accented Latin, Greek, Cyrillic) is far more often GB18030 text whose pairs happen
    // to fit: "站" is D5 BE, "茅台" C3 A9 CC A8.
    const bool wide = std::any_of(bytes.cbegin(), bytes.cend(),
                                  [](char c) { return static_cast<uchar>(c) >= 0xE0; });
    return wide ? Encoding::Utf8 : Encoding::Gb18030;
}

QString SiteFile::decode(const QByteArray& bytes, Encoding encoding)
{
    switch (encoding) {
    case Encoding::Gb18030:
        return decode(bytes);
    case Encoding::Utf8WithBom:
        return QString::fromUtf8(bytes.startsWith(kByteOrderMark) ? bytes.mid(3) : bytes);
    case Encoding::Utf8:
        break;
    }
    return QString::fromUtf8(bytes);
}

QString SiteFile::backupPath() const
{
    return m_path + QStringLiteral(".bak");
}

QString SiteFile::decode(const QByteArray& bytes)
{
    QStringDecoder decoder("GB18030");
    if (!decoder.isValid()) // no ICU: keep reading and writing symmetric, as UTF-8
        return QString::fromUtf8(bytes);
    if (!bytes.contains(kEuroByte))
        return decodeGb18030(decoder, bytes);
    const QList<qsizetype> euros = euroBytes(bytes);
    QString text;
    qsizetype from = 0;
    for (const qsizetype at : euros) {
        // Each stretch on its own, so that nothing the decoder held back leaks across the euro.
        QStringDecoder stretch("GB18030");
        text += decodeGb18030(stretch, QByteArrayView(bytes).sliced(from, at - from));
        text += kEuro;
        from = at + 1;
    }
    text += decodeGb18030(decoder, QByteArrayView(bytes).sliced(from));
    return text;
}

QByteArray SiteFile::encode(const QString& text)
{
    QStringEncoder encoder("GB18030");
    return encodeWith(encoder, text);
}

QStringList SiteFile::parse(const QString& text)
{
    return parseValues(text, nullptr);
}

QByteArray SiteFile::serialize(const QStringList& values)
{
    QString text;
    for (const QString& v : values)
        text += valueLine(v);
    return encode(text);
}

QByteArray SiteFile::serialize(const QStringList& values, Encoding encoding)
{
    return fileChunks(values, encoding).join();
}

QByteArray SiteFile::continuation(const QByteArray& existing)
{
    return continuation(existing, Encoding::Gb18030);
}

QByteArray SiteFile::continuation(const QByteArray& existing, Encoding encoding)
{
    End end = End::Boundary;
    const qsizetype count = parseValues(decode(existing, encoding), &end).size();
    QByteArray bytes;
    if (end == End::Quote)
        bytes += '"';
    if (end != End::Boundary)
        bytes += "\r\n";
    for (qsizetype i = count % 3; i != 0 && i < 3; ++i)
        bytes += "\"\"\r\n";
    return bytes;
}

SiteFile::ErrorKind SiteFile::errorKind(int errnoValue, QFileDevice::FileError fileError)
{
    // The system's own reason, where there is one, reads as every other file's.
    if (errnoValue != 0)
        return DurableFile::errorKind(errnoValue);
    switch (fileError) {
    case QFileDevice::NoError:
        return ErrorKind::None;
    case QFileDevice::PermissionsError:
        return ErrorKind::PermissionDenied;
    case QFileDevice::ResourceError: // what Qt makes of a full disk
        return ErrorKind::DiskFull;
    default:
        return ErrorKind::Other;
    }
}

namespace {
// Qt refuses to open a folder itself, without an errno.
int openErrno(int errnoValue, const QFile& file)
{
    return QFileInfo(file.fileName()).isDir() ? EISDIR : errnoValue;
}

// A failure as it happened: read right after the failing call, before anything else can
// change errno.
Error report(int errnoValue, const QFileDevice& file)
{
    return {SiteFile::errorKind(errnoValue, file.error()),
            errnoValue != 0 ? qt_error_string(errnoValue) : file.errorString()};
}
} // namespace

Result<QStringList> SiteFile::load()
{
    QFile file(m_path);
    if (!file.exists())
        return Error{ErrorKind::NotFound, qt_error_string(ENOENT)};
    if (!file.open(QIODevice::ReadOnly))
        return report(openErrno(errno, file), file);
    errno = 0;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return report(errno, file);
    file.close();
    m_encoding = detectEncoding(bytes);
    m_utf8Values.clear();
    QStringList values;
    if (m_encoding == Encoding::Gb18030 && Utf8Values::mayHoldAny(bytes)) {
        // Value by value: the separators are ASCII, and in GB18030 as in
        // UTF-8 an ASCII byte is always a character of its own, so the values'
        // bytes can be cut out before either decoding.
        const QStringList raw = parse(QString::fromLatin1(bytes));
        bytes = QByteArray();
        values.reserve(raw.size());
        for (qsizetype i = 0; i < raw.size(); ++i) {
            const QByteArray value = raw.at(i).toLatin1();
            if (Utf8Values::readsAsUtf8(value)) {
                values.append(QString::fromUtf8(value));
                m_utf8Values.append(i);
            } else {
                values.append(decode(value));
            }
        }
    } else {
        const QString text = decode(bytes, m_encoding);
        bytes = QByteArray();
        values = parse(text);
    }
    m_incompleteLastSite = values.size() % 3 != 0;
    return values;
}

Result<void> SiteFile::append(const QStringList& values) const
{
    // Unbuffered, so that after a failed write no buffer is left that closing could still push
    // into the file.
    QFile file(m_path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        return report(openErrno(errno, file), file);
    const QByteArray existing = file.readAll();
    QList<QByteArray> chunks =
        existing.isEmpty() ? fileChunks(values, m_encoding) : valueLines(values, m_encoding);
    const QByteArray lead = continuation(existing, m_encoding);
    if (!lead.isEmpty())
        chunks.prepend(lead);
    Failure failure;
    if (!file.seek(existing.size()))
        failure = {errno, file.error(), file.errorString()};
    else if (writeChunks(file, chunks, &failure))
        return {};
    // Half a site would shift every later value into the wrong cell.
    file.resize(existing.size());
    return failure.error();
}

Result<void> SiteFile::save(const QStringList& values) const
{
    // The atomic replace would silently overwrite a file the operator made read-only.
    const QFileInfo info(m_path);
    if (info.exists() && !info.isWritable()) {
        // What the system would answer anyone but an administrator.
        return Error{ErrorKind::ReadOnlyFile, qt_error_string(EACCES)};
    }
    const QList<QByteArray> lines = fileChunks(values, m_encoding);
    Failure failure;
    QSaveFile file(m_path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        if (!writeChunks(file, lines, &failure)) {
            file.cancelWriting();
        } else {
            keepBackup(info);
            if (file.commit())
                return {};
            failure = {errno, file.error(), file.errorString()};
        }
    } else {
        failure = {errno, file.error(), file.errorString()};
        // A folder that takes no new file (no write permission on it, no inode left) may still
        // let the file be rewritten where it lies; that is the operator's file, and so theirs
        // to change.
        if (info.isFile() && rewriteInPlace(lines, &failure))
            return {};
    }
    return failure.error();
}

bool SiteFile::rewriteInPlace(const QList<QByteArray>& lines, Failure* failure) const
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        *failure = {openErrno(errno, file), file.error(), file.errorString()};
        return false;
    }
    errno = 0;
    const QByteArray old = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *failure = {errno, file.error(), file.errorString()};
        return false;
    }
    qint64 total = 0;
    for (const QByteArray& line : lines)
        total += line.size();
    const auto synced = [&file] {
#ifdef Q_OS_UNIX
        return ::fsync(file.handle()) == 0;
#else
        return true;
#endif
    };
    // No new file can be made beside it here; a backup is tried all the same.
    QFile backup(backupPath());
    if (backup.open(QIODevice::WriteOnly | QIODevice::Truncate))
        backup.write(old);
    backup.close();
    if (file.seek(0) && writeChunks(file, lines, failure)) {
        errno = 0;
        // The new list may be shorter: what is left of the old one goes.
        if (file.resize(total) && synced())
            return true;
        *failure = {errno, file.error(), file.errorString()};
    }
    // Put the old bytes back. They fitted before, so a full disk does not stop them.
    if (file.seek(0))
        file.write(old);
    file.resize(old.size());
    synced();
    return false;
}

void SiteFile::keepBackup(const QFileInfo& info) const
{
    if (!info.isFile())
        return;
        // The replaced file's own bytes, for nothing: the new file takes the name, and the old one
        // lives on under the backup's name.
#ifdef Q_OS_UNIX
    const QByteArray from = QFile::encodeName(m_path);
    const QByteArray to = QFile::encodeName(backupPath());
    ::unlink(to.constData());
    if (::link(from.constData(), to.constData()) == 0)
        return;
#endif
    // A file system without hard links: a copy.
    QFile::remove(backupPath());
    QFile::copy(m_path, backupPath());
}

Result<void> SiteFile::reset() const
{
    QFile file(m_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return report(openErrno(errno, file), file);
    file.close();
    return {};
}

Error SiteFile::Failure::error() const
{
    return {errorKind(errnoValue, fileError), errnoValue != 0 ? qt_error_string(errnoValue) : text};
}

void SiteFile::setWriteHook(WriteHook hook)
{
    writeHook() = std::move(hook);
}

bool SiteFile::writeChunks(QFileDevice& file, const QList<QByteArray>& chunks, Failure* failure)
{
    const WriteHook& hook = writeHook();
    // The file is unbuffered, so that a failed write is known at once; the chunks go out in
    // blocks, since a system call per value line costs more than the line itself.
    constexpr qsizetype kBlockBytes = 64 * 1024;
    QByteArray block;
    const auto flush = [&] {
        errno = 0;
        if (!block.isEmpty() && file.write(block) != block.size()) {
            *failure = {errno, file.error(), file.errorString()};
            return false;
        }
        block.clear();
        return true;
    };
    // One round more than there are chunks: the last one asks whether the write may complete.
    for (qsizetype i = 0; i <= chunks.size(); ++i) {
        if (hook && !hook(file.pos() + block.size())) {
            // What came before the failing chunk is in the file, as when each went out alone.
            flush();
            *failure = {ENOSPC, QFileDevice::ResourceError, qt_error_string(ENOSPC)};
            return false;
        }
        if (i == chunks.size())
            break;
        block += chunks.at(i);
        if (block.size() >= kBlockBytes && !flush())
            return false;
    }
    return flush();
}
