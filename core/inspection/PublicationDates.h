#pragma once

#include <QDate>
#include <QList>
#include <QString>

#include <optional>

// The publication dates a page shows in its visible text: a news list's
// "2027-01-04", "2027年1月4日" or "[01-04]". Inspectors count an item without
// a date as not new, so the newest date shown is what tells how long the home
// page has gone without an update. A date after today is not a publication
// (an event announced ahead), and neither is the page's own clock ("今天是
// 2027年1月4日 星期一"), which is always today and would hide a page that has
// not been touched for months.
class PublicationDates
{
public:
    // Every publication date in `visibleText`, as shown, none after `today`.
    // A date without its year (a news list's "[01-04]", "1月4日") is taken in
    // today's year, or the year before when that would be after today.
    static QList<QDate> all(const QString& visibleText, QDate today);
    static std::optional<QDate> newest(const QString& visibleText, QDate today);
};
