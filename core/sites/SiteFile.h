#pragma once

#include "Result.h"

#include <QByteArray>
#include <QFileDevice>
#include <QString>
#include <QStringList>

#include <functional>

// The site file web.ini: three values per site (name, page address, keyword),
// each written as one line between double quotes and ended by CR LF, in GB18030
// (byte for byte code page 936 wherever that code page has the character).
// A double quote inside a value is written doubled. The euro sign is the single
// byte 0x80, as code page 936 has it.
class SiteFile
{
public:
    using ErrorKind = ::ErrorKind;

    explicit SiteFile(QString path);

    const QString& path() const { return m_path; }

    // Reads every value of the file. Never changes the file. A missing file
    // fails with ErrorKind::NotFound.
    Result<QStringList> load() const;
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
    static QString decode(const QByteArray& bytes);
    static QByteArray encode(const QString& text);
    // What append writes before the new values so that they start a site of their own after
    // `existing`: a closing quote for an open quoted value, a line end for an unfinished line,
    // and empty values up to the next multiple of three.
    static QByteArray continuation(const QByteArray& existing);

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

    QString m_path;
};
