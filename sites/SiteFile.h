#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The site file web.ini: three values per site (name, page address, keyword),
// each written as one line between double quotes and ended by CR LF, in GB18030
// (byte for byte code page 936 wherever that code page has the character).
// A double quote inside a value is written doubled.
class SiteFile
{
public:
    enum class Status { Ok, Missing, Unreadable };

    struct LoadResult
    {
        Status status = Status::Ok;
        QStringList values;
        QString error;
    };

    explicit SiteFile(QString path);

    const QString& path() const { return m_path; }

    // Reads every value of the file. Never changes the file.
    LoadResult load() const;
    // Appends the values, each as one value line; a missing file is created.
    bool append(const QStringList& values, QString* error = nullptr) const;
    // Replaces the whole file atomically: a failure leaves the previous file whole.
    bool save(const QStringList& values, QString* error = nullptr) const;
    // Creates the file empty, or empties it.
    bool reset(QString* error = nullptr) const;

    // The reading rules: values are separated by a line end (CR LF, LF or CR) or
    // by a comma outside double quotes; a quoted value runs to its closing quote
    // ("" inside stands for one quote, an unterminated one to the end of the
    // data); a blank line is one empty value.
    static QStringList parse(const QString& text);
    static QByteArray serialize(const QStringList& values);
    static QString decode(const QByteArray& bytes);
    static QByteArray encode(const QString& text);

private:
    QString m_path;
};
