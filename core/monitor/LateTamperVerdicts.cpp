/*
 * Follows each adopted analysis with a watcher of its own and settles its verdict when it
 * finishes. The verdict is first matched against the row as it is now, then recorded in the table,
 * then told if it is news; verdictDone closes both the recorded and the dropped path.
 */
#include "monitor/LateTamperVerdicts.h"

#include "monitor/TamperTelling.h"
#include "sites/SiteTable.h"

#include <QFutureWatcher>

#include <utility>

LateTamperVerdicts::LateTamperVerdicts(SiteTable* table, TamperTelling* telling, QObject* parent)
    : QObject(parent), m_table(table), m_telling(telling)
{
}

void LateTamperVerdicts::adopt(QFuture<TamperVerdictRules::Verdict> analysis, Pending pending)
{
    auto* watcher = new QFutureWatcher<TamperVerdictRules::Verdict>(this);
    ++m_count;
    connect(watcher, &QFutureWatcherBase::finished, this,
            [this, watcher, pending = std::move(pending)] {
                watcher->deleteLater();
                // Lowered before done(), so a listener of its signals reads a count() without this
                // analysis.
                --m_count;
                done(pending, watcher->result());
            });
    watcher->setFuture(std::move(analysis));
}

void LateTamperVerdicts::done(const Pending& pending, TamperVerdictRules::Verdict verdict)
{
    // lock() gives null once the row is destroyed; a row still held elsewhere but out of the table
    // has number 0. A verdict judged against baseline 4 is dropped if the row now has baseline 5.
    const SiteRowRef row = pending.row.lock();
    // Removed, switched off or given a new baseline meanwhile: the verdict is
    // of a page no longer watched this way, and the next check judges afresh.
    if (!row || m_table->numberOf(row) == 0 || row->tamper == TamperState::Off ||
        row->evidence.baselineId() != pending.baselineId) {
        emit verdictDone(pending.site, false);
        return;
    }
    // Taken before recording, which may change the row's state.
    const bool wasTampered = row->tamper == TamperState::Tampered;
    verdict = m_table->recordTamperVerdict(row, pending.page, pending.fetched, verdict,
                                           pending.views ? &*pending.views : nullptr);
    if (verdict.tampered) {
        const TamperChangeFound found =
            TamperTelling::describe(pending.site, pending.fetched, verdict.suspicious,
                                    pending.baselineBytes, pending.page.byteSize());
        // Without a TamperTelling, only a row that was not yet tampered is told.
        const bool tell = m_telling
                              ? m_telling->shouldTell(pending.site, pending.baselineId, wasTampered,
                                                      found.findings, found.summary)
                              : !wasTampered;
        if (tell)
            emit changeFound(found);
    }
    emit verdictDone(pending.site, true);
}
