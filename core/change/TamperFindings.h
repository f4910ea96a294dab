#pragma once

#include "change/SuspiciousChange.h"

#include <QList>
#include <QString>
#include <QUrl>

class Page;

// What came into a page that differs from its baseline page, as an alert and
// the history name it: the suspicious changes the finder sees, or, when it
// sees none, the change of size.
class TamperFindings
{
public:
    // Reads both pages as HTML (tens of milliseconds a megabyte): never on
    // the window's thread. Equal bytes have no findings.
    static QList<SuspiciousChange> between(const Page& baseline, const Page& page,
                                           const QUrl& siteAddress);

    // One line: the findings' descriptions (the first few, and how many more),
    // or "页面内容有变化" with the sizes before and after.
    static QString summary(const QList<SuspiciousChange>& findings, qint64 baselineBytes,
                           qint64 pageBytes);

    // The same thing found again: all but the line it stands on, which moves
    // whenever the page above it grows.
    static bool sameFinding(const SuspiciousChange& a, const SuspiciousChange& b);
    // Whether `findings` hold one that `known` has not.
    static bool hasNew(const QList<SuspiciousChange>& findings,
                       const QList<SuspiciousChange>& known);
};
