#pragma once

#include "change/SearchEngineViews.h"
#include "change/TamperVerdictRules.h"
#include "sites/SiteKey.h"
#include "sites/SiteRow.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <functional>

// The watched sites in table order: the program's only store of them while it
// runs. Rows are numbered from 1 (the top row). The table is the only writer
// of a row's state: each function below changes it and tells the views in
// one go, so no change can go unannounced. A row removed meanwhile (a check
// may still hold it) takes the change silently.
class SiteTable : public QObject
{
    Q_OBJECT
public:
    enum class Field
    {
        Checked = 0x01,
        Settings = 0x02, // name, address, keyword
        Tamper = 0x04,
        Outcome = 0x08,
        Counters = 0x10,
        Connection = 0x20,
        Fetch = 0x40,
    };
    Q_DECLARE_FLAGS(Fields, Field)

    // A removed row and the number it had, to put it back.
    struct Removed
    {
        int number;
        SiteRowRef row;
    };

    explicit SiteTable(QObject* parent = nullptr);

    int count() const { return static_cast<int>(m_rows.size()); }
    // The row numbered `number`, or null outside 1 to count().
    SiteRowRef at(int number) const;
    // The row's current number, or 0 when it is no longer in the table.
    int numberOf(const SiteRow* row) const;
    int numberOf(const SiteRowRef& row) const { return numberOf(row.get()); }
    // The row of site `id`, or null when no row has it.
    SiteRowRef rowById(SiteId id) const;
    // The first ticked row below row `afterNumber` (0: from the top), or
    // null when there is none; a pass goes from ticked row to ticked row
    // without looking at the thousands of others.
    SiteRowRef nextTicked(int afterNumber) const;
    int tickedCount() const { return static_cast<int>(m_ticked.size()); }

    // Appends a new, unticked row in its initial state.
    SiteRowRef append(const QString& name, const QString& url, const QString& keyword,
                      SiteId id = kNoSite);
    // Appends a row per site, the n-th taking the n-th of `ids`, with one
    // change notice: a list of thousands of sites is read in one go, not
    // announced row by row to the view. The rows take the keys' texts.
    void appendAll(QList<SiteKey>&& keys, const QList<SiteId>& ids = {});
    void remove(int number);
    // Removes every row `pick` chooses, in one sweep, and returns them in table order.
    QList<Removed> removeIf(const std::function<bool(const SiteRow&)>& pick);
    // Puts rows back where removeIf() took them from.
    void restore(const QList<Removed>& removed);
    void clear();

    bool isChecked(int number) const;
    void setChecked(int number, bool checked);
    void setAllChecked(bool checked);
    void setSettings(const SiteRowRef& row, const QString& name, const QString& url,
                     const QString& keyword);
    // Gives the row the id of a site, for a row made before its site was
    // known (tools and tests); the row of the site found by rowById follows.
    void setId(const SiteRowRef& row, SiteId id);

    // What the row's latest fetch saw.
    void recordFetch(const SiteRowRef& row, const FetchResult& fetch);
    // The outcome of a check or snapshot with the counters it leaves.
    void applyOutcome(const SiteRowRef& row, const CheckOutcome& outcome,
                      const SiteCounters& counters);
    // A check compared the page with the baseline: Clean or Tampered, and a
    // differing page is kept as evidence.
    void recordComparison(const SiteRowRef& row, const Page& page, bool changed,
                          const QDateTime& fetched);
    // A check judged the page by the site's own tamper settings and, when
    // asked for, by what search engines are shown: the evidence keeps what
    // differed and the state follows the verdict (a harmless change leaves
    // the check clean).
    // The verdict is judged beforehand (away from the window's thread) against
    // the row's baseline page as it is now.
    TamperVerdictRules::Verdict recordTamperVerdict(const SiteRowRef& row, const Page& page,
                                                    const QDateTime& fetched,
                                                    TamperVerdictRules::Verdict verdict,
                                                    const SearchEngineViews::Comparison* views);
    // A check found the tamper check off.
    void confirmTamperOff(const SiteRowRef& row);
    // The tamper switch: on (the baseline is being taken), or off (the baseline stays).
    void armTamper(const SiteRowRef& row);
    void switchTamperOff(const SiteRowRef& row);
    // A snapshot's page becomes the baseline.
    void takeBaseline(const SiteRowRef& row, const Page& page, const QDateTime& fetched);
    // The operator chose a page as the new baseline: as after a snapshot; a
    // row whose check was switched off stays off.
    void acceptBaseline(const SiteRowRef& row, const Page& page, const QDateTime& fetched);
    // A tamper check kept from an earlier run comes back with its evidence.
    void restoreTamper(const SiteRowRef& row, const TamperEvidence& evidence, bool tampered);
    // A connection state the row's own fetch reported.
    void setConnection(const SiteRowRef& row, ConnectionState state);

signals:
    void rowsAboutToBeInserted(int first, int last);
    void rowsInserted(int first, int last);
    void rowsAboutToBeRemoved(int first, int last);
    void rowsRemoved(int first, int last);
    void aboutToReset();
    void reset();
    // Rows `first` to `last` changed in `fields`.
    void rowsChanged(int first, int last, SiteTable::Fields fields);

private:
    // The row as the table writes it.
    static SiteRow* writable(const SiteRowRef& row);
    // Tells views that `fields` of `row` changed; nothing when it was removed.
    void changed(const SiteRow* row, Fields fields);
    void renumberFrom(int index);
    void insertAt(int index, const SiteRowRef& row);
    // The indexes below follow every insert and removal.
    void indexRow(const SiteRow* row);
    void unindexRow(const SiteRow* row);
    // Where `row` goes among the ticked rows, which are in table order.
    QList<const SiteRow*>::const_iterator tickedPlace(const SiteRow* row) const;
    void addTicked(const SiteRow* row);
    void removeTicked(const SiteRow* row);

    QList<SiteRowRef> m_rows;
    // The ticked rows in table order, and each site's row: a pass and an
    // alarm cost the same at 100 rows and at 20,000.
    QList<const SiteRow*> m_ticked;
    QHash<SiteId, const SiteRow*> m_byId;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(SiteTable::Fields)
