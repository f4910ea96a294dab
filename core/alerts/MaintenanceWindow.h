#pragma once

#include "sites/SiteId.h"

#include <QDateTime>
#include <QString>
#include <QTime>

// A time when sites are worked on: no sound and no alert. Daily windows
// repeat every day between two local times (overnight when the end is
// earlier than the start); a once window runs between two local moments.
struct MaintenanceWindow
{
    SiteId site = kNoSite; // kNoSite: every site
    bool daily = true;
    QTime from;
    QTime to;
    QDateTime start; // once
    QDateTime end;   // once

    bool covers(SiteId id, const QDateTime& at) const;

    // "daily 02:00-03:30", "once 2026-12-24T22:00 2026-12-25T01:00", with
    // "site=ID " in front for one site: the form of duvidar.ini.
    QString toText() const;
    static MaintenanceWindow fromText(const QString& text, bool* ok = nullptr);
};
