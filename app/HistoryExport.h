#pragma once

#include <QDate>
#include <QString>

// duvidar --export-history FROM TO: the daily uptime of every site, local
// days FROM to TO included, as CSV on standard output. No window is opened;
// a running copy on the same folder may go on writing meanwhile.
class HistoryExport
{
public:
    // The exit status: 0 (a folder without history gives the header and no
    // rows), or 1 with a message on standard error when its history cannot
    // be read.
    static int run(const QString& siteFolder, const QDate& from, const QDate& to);
};
