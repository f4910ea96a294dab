#pragma once

#include "Result.h"

#include <QByteArray>
#include <QFileDevice>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <functional>

// The site file web.ini: three values per site (name, page address, keyword),
// each written as one line between double quotes and ended by CR LF, in GB18030
// (byte for byte code page 936 wherever that code page has the character).
// A double quote inside a value is written doubled. The euro sign is the single
// byte 0x80, as code page 936 has it.
// A file an editor saved in UTF-8 is read as UTF-8 and written back so, with
// its byte order mark when it had one. In a GB18030 file, a value typed in
// UTF-8 is read as UTF-8 and written back in GB18030.
class SiteFile
{
public:
    using ErrorKind = ::ErrorKind;

    enum class Encoding
    {
        Gb18030,
        Utf8,
        Utf8WithBom
    };

    explicit SiteFile(QString path);

    const QString& path() const { return m_path; }
    // How append and save write: as the file was read (load tells), GB18030 until then.
    Encoding encoding() const { return m_encoding; }
    void setEncoding(Encoding encoding) { m_encoding = encoding; }
    // Where save keeps the file it replaces: web.ini.bak beside it.
    QString backupPath() const;

    // Reads every value of the file. Never changes the file; learns its
    // encoding, which later writes keep. A missing file fails with
    // ErrorKind::NotFound.
    Result<QStringList> load();
    // Whether the latest load found a last site lacking a value or more (they read as empty).
    bool lastLoadIncomplete() const { return m_incompleteLastSite; }
    // The values (by their place in the file, from 0) that the latest load of
    // a GB18030 file read as UTF-8, as a Linux editor appends them
    // (Utf8Values); the file's encoding stays GB18030, so that the next
    // write makes them GB18030.
    const QList<qsizetype>& lastLoadUtf8Values() const { return m_utf8Values; }
    // Appends the values, each as one value line; a missing file is created. A file that does
    // not end on a site boundary is completed first, and a failed append takes back what it
    // wrote.
    Result<void> append(const QStringList& values) const;
    // Replaces the whole file: atomically through a new file beside it where the folder takes
    // one, otherwise by rewriting the file where it lies. A failure leaves the previous file
    // whole (where it lies, by writing the old bytes back).
    Result<void> save(const QStringList& values) const;
    // Creates the file empty, or empties it.
    Result<void> reset() const;

    // The kind of an operating system error number; without one (0), of Qt's coarser code.
    static ErrorKind errorKind(int errnoValue,
                               QFileDevice::FileError fileError = QFileDevice::UnspecifiedError);

    // The reading rules: values are separated by a line end (CR LF, LF or CR) or
    // by a comma outside double quotes; a quoted value runs to its closing quote
    // ("" inside stands for one quote, an unterminated one to the end of the
    // data); a blank line is one empty value.
    static QStringList parse(const QString& text);
    static QByteArray serialize(const QStringList& values);
    static QByteArray serialize(const QStringList& values, Encoding encoding);
    // A byte order mark makes UTF-8; otherwise bytes that are valid UTF-8 and hold a character
    // of three bytes or more (all of Chinese) are UTF-8, and everything else GB18030. The
    // ambiguous file, valid both ways, goes to UTF-8 when it has such a character and to
    // GB18030 when its non-ASCII characters are all two-byte ones: GB18030 text with a few
    // Chinese characters is often valid two-byte UTF-8 ("站" is D5 BE), while a UTF-8 list
    // without a Chinese character and without a mark is rare here. Such a list is read as
    // GB18030; saving it with a byte order mark makes it UTF-8.
    static Encoding detectEncoding(const QByteArray& bytes);
    static QString decode(const QByteArray& bytes);
    static QString decode(const QByteArray& bytes, Encoding encoding);
    static QByteArray encode(const QString& text);
    // What append writes before the new values so that they start a site of their own after
    // `existing`: a closing quote for an open quoted value, a line end for an unfinished line,
    // and empty values up to the next multiple of three.
    static QByteArray continuation(const QByteArray& existing);
    // The same for a file in `encoding`; a byte order mark at its start is no value.
    static QByteArray continuation(const QByteArray& existing, Encoding encoding);

    // Test seam for write failures that file permissions cannot cause (root ignores them): the
    // hook is consulted with the file offset before each chunk is written and once more before
    // the write completes; returning false fails the write as a full disk would.
    using WriteHook = std::function<bool(qint64 offset)>;
    static void setWriteHook(WriteHook hook);

private:
    struct Failure
    {
        int errnoValue = 0;
        QFileDevice::FileError fileError = QFileDevice::UnspecifiedError;
        QString text;
        Error error() const;
    };
    static bool writeChunks(QFileDevice& file, const QList<QByteArray>& chunks, Failure* failure);
    bool rewriteInPlace(const QList<QByteArray>& lines, Failure* failure) const;
    // Makes backupPath() the file about to be replaced.
    void keepBackup(const QFileInfo& info) const;

    QString m_path;
    Encoding m_encoding = Encoding::Gb18030;
    bool m_incompleteLastSite = false;
    QList<qsizetype> m_utf8Values;
};
