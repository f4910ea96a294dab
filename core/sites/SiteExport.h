#pragma once

#include "sites/SiteEntry.h"

#include <QByteArray>
#include <QList>

// The list as a CSV file a spreadsheet opens as it is: UTF-8 with its byte
// order mark, a header row, CR LF line ends, one row per site with its group
// (empty for none) and its own options as JSON. The options
// hold no secret: those live in the secrets store, never in the list.
class SiteExport
{
public:
    static QByteArray csv(const QList<SiteEntry>& sites);
};
