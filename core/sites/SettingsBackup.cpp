/*
 * Packs the settings files of a folder into one JSON text and writes such a text back into a
 * folder. create() reads the files that exist and turns each into an entry with fileEntry();
 * read() checks an archive and decodes it into File values without touching the disk; restore()
 * puts those values in place, keeping copies of what they replace. All three go by the list in
 * fileNames(), and each stops at its first failure and returns it as an Error.
 */
#include "sites/SettingsBackup.h"

#include "DurableFile.h"
#include "change/InjectionWords.h"
#include "sites/DataFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QStringEncoder>

namespace {

const QString kIniName = QStringLiteral("duvidar.ini");

// The encodings a file's text is kept in, tried in order: the bytes must
// come back exactly from the text.
const char* const kEncodings[] = {"UTF-8", "GB18030"};

// Text is preferred because a person can read it in the archive. Bytes can decode without an error
// and still not come back the same, for instance when a leading byte order mark is dropped, so the
// text is encoded again and compared. Bytes that fail with both encodings go in as base64.
QJsonObject fileEntry(const QString& name, const QByteArray& bytes)
{
    QJsonObject entry{{QStringLiteral("name"), name}};
    for (const char* encoding : kEncodings) {
        QStringDecoder decoder(encoding);
        const QString text = decoder.decode(bytes);
        if (decoder.hasError())
            continue;
        QStringEncoder encoder(encoding);
        if (QByteArray(encoder.encode(text)) != bytes)
            continue;
        entry.insert(QStringLiteral("encoding"), QString::fromLatin1(encoding));
        entry.insert(QStringLiteral("text"), text);
        return entry;
    }
    entry.insert(QStringLiteral("base64"), QString::fromLatin1(bytes.toBase64()));
    return entry;
}

} // namespace

QStringList SettingsBackup::fileNames()
{
    return {QString::fromLatin1(DataFolder::kSiteFileName),
            QString::fromLatin1(DataFolder::kSettingsFileName), kIniName,
            QString::fromLatin1(InjectionWords::kUserFileName)};
}

QByteArray SettingsBackup::withoutSecrets(const QByteArray& ini)
{
    // Only the part before the first equals sign is searched, in any letter case. "apiKey=abc" is
    // dropped; "keyword=abc" stays, because "key" must end at a word boundary, and so does
    // "hint=password", where the word stands in the value.
    static const QRegularExpression secretKey(
        QStringLiteral(R"(^\s*[^=;#\[]*(password|passwd|secret|token|key\b)[^=]*=)"),
        QRegularExpression::CaseInsensitiveOption);
    QByteArray out;
    const QList<QByteArray> lines = ini.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray& line = lines.at(i);
        if (secretKey.match(QString::fromUtf8(line)).hasMatch())
            continue;
        out += line;
        // split() gives one piece more than there are line breaks, so the last piece gets none.
        // When no line is dropped, the bytes come back unchanged.
        if (i + 1 < lines.size())
            out += '\n';
    }
    return out;
}

Result<QByteArray> SettingsBackup::create(const QString& folder, const QDateTime& at,
                                          const QString& note)
{
    QJsonArray files;
    for (const QString& name : fileNames()) {
        QFile file(QDir(folder).filePath(name));
        if (!file.exists())
            continue;
        if (!file.open(QIODevice::ReadOnly))
            return DurableFile::systemError(errno);
        QByteArray bytes = file.readAll();
        // readAll() returns what it got even when reading fails midway; without this check a
        // cut-off file would enter the backup as a whole one.
        if (file.error() != QFileDevice::NoError)
            return Error{ErrorKind::Other, file.errorString()};
        if (name == kIniName)
            bytes = withoutSecrets(bytes);
        files.append(fileEntry(name, bytes));
    }
    // Converting the time to a fixed offset makes the ISO text carry it, such as +08:00; a plain
    // local time would be written without its zone.
    QJsonObject root{
        {QStringLiteral("format"), QString::fromLatin1(kFormat)},
        {QStringLiteral("version"), kVersion},
        {QStringLiteral("created"), at.toOffsetFromUtc(at.offsetFromUtc()).toString(Qt::ISODate)},
        {QStringLiteral("files"), files}};
    if (!note.isEmpty())
        root.insert(QStringLiteral("note"), note);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

Result<QList<SettingsBackup::File>> SettingsBackup::read(const QByteArray& archive)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(archive, &parseError);
    const QJsonObject root = document.object();
    // A text that does not parse gives a null document, so isObject() catches that case too.
    if (!document.isObject() ||
        root.value(QStringLiteral("format")).toString() != QLatin1String(kFormat))
        return Error{ErrorKind::BadForm, {}};
    // A missing version, or one that is not a whole number, reads as 0 and is refused here as
    // well.
    if (root.value(QStringLiteral("version")).toInt() != kVersion)
        return Error{ErrorKind::BadForm,
                     root.value(QStringLiteral("version")).toVariant().toString()};
    const QStringList known = fileNames();
    QList<File> files;
    // A name may come only once; otherwise restore() would replace the first entry's bytes with
    // the second's.
    QSet<QString> seen;
    for (const QJsonValue& value : root.value(QStringLiteral("files")).toArray()) {
        // An entry that is not an object yields an empty name, which the list does not know, so it
        // is refused too.
        const QJsonObject entry = value.toObject();
        const QString name = entry.value(QStringLiteral("name")).toString();
        // Only a name of the list as it is: no folder, no "..", no other file.
        if (!known.contains(name) || seen.contains(name))
            return Error{ErrorKind::BadAddress, name};
        seen.insert(name);
        File file{name, {}};
        // When an entry has both forms, base64 wins and the text is ignored.
        if (entry.contains(QStringLiteral("base64"))) {
            // Decoding stops at a stray character and the archive is refused; the default would
            // skip it and give other bytes.
            const auto decoded = QByteArray::fromBase64Encoding(
                entry.value(QStringLiteral("base64")).toString().toLatin1(),
                QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded)
                return Error{ErrorKind::BadForm, name};
            file.bytes = *decoded;
        } else {
            const QString encoding = entry.value(QStringLiteral("encoding")).toString();
            if (!QStringList{QStringLiteral("UTF-8"), QStringLiteral("GB18030")}.contains(
                    encoding) ||
                !entry.value(QStringLiteral("text")).isString())
                return Error{ErrorKind::BadForm, name};
            QStringEncoder encoder(encoding.toLatin1().constData());
            file.bytes = encoder.encode(entry.value(QStringLiteral("text")).toString());
        }
        // Filtered again on the way in, as the archive's text may have been edited since create()
        // wrote it.
        if (name == kIniName)
            file.bytes = withoutSecrets(file.bytes);
        files.append(std::move(file));
    }
    if (files.isEmpty())
        return Error{ErrorKind::Empty, {}};
    return files;
}

Result<SettingsBackup::Restored>
SettingsBackup::restore(const QString& folder, const QList<File>& files, const QDateTime& at)
{
    const QStringList known = fileNames();
    Restored restored;
    const QString stamp = at.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QDir dir(folder);
    for (const File& file : files) {
        // Checked again because the caller may pass a list that did not come from read(), and the
        // name becomes part of a path.
        if (!known.contains(file.name))
            return Error{ErrorKind::BadAddress, file.name};
        const QString path = dir.filePath(file.name);
        QFile old(path);
        if (old.exists()) {
            if (!old.open(QIODevice::ReadOnly))
                return DurableFile::systemError(errno);
            const QByteArray bytes = old.readAll();
            old.close();
            // A file that already holds these bytes counts as written, but is neither rewritten
            // nor copied.
            if (bytes == file.bytes) {
                restored.written.append(file.name);
                continue;
            }
            QString aside = QStringLiteral("%1.before-restore-%2").arg(file.name, stamp);
            // A second restore within the same second finds the name taken and adds -2, then -3,
            // so no earlier copy is overwritten.
            for (int n = 2; dir.exists(aside); ++n)
                aside = QStringLiteral("%1.before-restore-%2-%3").arg(file.name, stamp).arg(n);
            // The copy is written before the file is replaced; if it fails, the old file is still
            // in place.
            if (Result<void> kept = DurableFile::write(dir.filePath(aside), bytes); !kept)
                return kept.error();
            restored.keptAside.append(aside);
        }
        if (Result<void> written = DurableFile::write(path, file.bytes); !written)
            return written.error();
        restored.written.append(file.name);
    }
    return restored;
}
