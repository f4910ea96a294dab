#pragma once

#include "sites/SiteKey.h"
#include "sites/SiteSettings.h"

#include <QList>
#include <QString>
#include <QStringList>

// The sites a file or a paste would add, each with what stands in its way.
// Columns are name, address, keyword and group, then the site's own options
// as the export writes them; a first record in which no value is an address
// is a header, and its titles, when known, say which column is which.
class SiteImport
{
public:
    enum class Mark
    {
        Ready,     // can be added
        Duplicate, // the list (or an earlier row) already has its address and keyword
        Empty,     // name or address is empty, or the keyword of a page check
        BadAddress // the address does not parse; `problem` says why
    };

    struct Row
    {
        int record = 0; // 1-based, in the text, header included
        SiteKey key;
        QString group;
        SiteSettings settings; // with the group in it

        Mark mark = Mark::Ready;
        QString problem;

        bool addable() const { return mark == Mark::Ready || mark == Mark::Duplicate; }
    };

    struct Read
    {
        bool header = false;
        QList<Row> rows;
    };

    // `existing` is the list the rows would join.
    static Read read(const QList<QStringList>& records, const QList<SiteKey>& existing);
    static Read readText(const QString& text, const QList<SiteKey>& existing);
    // Whether a value names an address rather than being a title: a scheme,
    // or a host with a dot that the address check takes.
    static bool looksLikeAddress(const QString& value);
    // The titles the export writes and the import knows.
    static QStringList exportTitles();
};
