#pragma once

#include "change/SearchEngineViews.h"
#include "change/TamperVerdictRules.h"
#include "events/CheckEvents.h"
#include "fetch/Page.h"
#include "sites/SiteRow.h"

#include <QDateTime>
#include <QFuture>
#include <QObject>

#include <optional>

class SiteTable;
class TamperTelling;

// The analyses of a site's tamper rules that outlasted their check's
// time-out. The check went on without them: it counted as done, its row
// keeping the verdict it had. Each verdict here is recorded when its analysis
// ends, if the row is still in the table with its tamper check on and the
// very baseline it was judged against; a tampered page is then told as a
// check would tell it (changeFound), and the next check counts it.
class LateTamperVerdicts : public QObject
{
    Q_OBJECT
public:
    // What the check knew when it let the analysis go on without it.
    struct Pending
    {
        SiteRowWeak row;
        SiteId site = kNoSite;
        quint64 baselineId = 0;
        qint64 baselineBytes = 0;
        Page page;
        QDateTime fetched;
        std::optional<SearchEngineViews::Comparison> views;
    };

    LateTamperVerdicts(SiteTable* table, TamperTelling* telling, QObject* parent = nullptr);

    // Takes over the analysis under way.
    void adopt(QFuture<TamperVerdictRules::Verdict> analysis, Pending pending);
    // Analyses still under way.
    int count() const { return m_count; }

signals:
    void changeFound(const TamperChangeFound& found);
    // A late verdict was recorded in its row, or dropped (`recorded` false).
    void verdictDone(SiteId site, bool recorded);

private:
    void done(const Pending& pending, TamperVerdictRules::Verdict verdict);

    SiteTable* m_table;
    TamperTelling* m_telling;
    int m_count = 0;
};
