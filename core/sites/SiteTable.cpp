/*
 * Keeps the site rows in order, numbers them from 1 and announces changes to views through
 * signals. m_rows shares ownership of the rows, while m_ticked and m_byId hold plain pointers that
 * keep no row alive. What ties the three together is each row's index: its position in m_rows, or
 * -1 once removed. Ticked rows are searched by that index, so an insert renumbers before it
 * indexes, and a single removal unindexes before it clears the index. Setters that take a row
 * reference write through writable() and end in changed(), which looks up the row's current
 * number.
 */
#include "sites/SiteTable.h"

#include <algorithm>
#include <future>

namespace {
// Beyond this many separate runs of removed rows a view is told to start over,
// which costs it less than one notice per run.
constexpr int kMaxRemovalRuns = 32;
} // namespace

SiteTable::SiteTable(QObject* parent) : QObject(parent) {}

SiteRow* SiteTable::writable(const SiteRowRef& row)
{
    // Every row is made by this table as a SiteRow of its own; what others
    // hold is a read-only view of it.
    return const_cast<SiteRow*>(row.get());
}

SiteRowRef SiteTable::at(int number) const
{
    if (number < 1 || number > m_rows.size())
        return {};
    return m_rows.at(number - 1);
}

// A removed row carries index -1 and gives 0. Comparing the pointer found at the index also
// refuses a row of another table. The row is read here, so the caller must still keep it alive.
int SiteTable::numberOf(const SiteRow* row) const
{
    if (!row || row->index < 0 || row->index >= m_rows.size() || m_rows.at(row->index).get() != row)
        return 0;
    return row->index + 1;
}

SiteRowRef SiteTable::rowById(SiteId id) const
{
    if (id == kNoSite)
        return {};
    const SiteRow* row = m_byId.value(id);
    // The map has only a plain pointer; the shared reference comes from m_rows, which relies on
    // the row's index being current.
    return row ? m_rows.at(row->index) : SiteRowRef();
}

// Binary search, valid only while the indexes in m_ticked rise from front to back. For a ticked
// row the result is its own place, for another row the place to insert it.
QList<const SiteRow*>::const_iterator SiteTable::tickedPlace(const SiteRow* row) const
{
    return std::lower_bound(m_ticked.cbegin(), m_ticked.cend(), row->index,
                            [](const SiteRow* r, int index) { return r->index < index; });
}

// With rows 3 and 7 ticked (indexes 2 and 6), afterNumber 3 finds index 6 and returns row 7, 0
// returns row 3, and 7 returns null.
SiteRowRef SiteTable::nextTicked(int afterNumber) const
{
    // Numbers are indexes + 1: the first ticked row whose index is afterNumber or more.
    const auto it = std::lower_bound(m_ticked.cbegin(), m_ticked.cend(), qMax(afterNumber, 0),
                                     [](const SiteRow* r, int index) { return r->index < index; });
    return it == m_ticked.cend() ? SiteRowRef() : m_rows.at((*it)->index);
}

void SiteTable::indexRow(const SiteRow* row)
{
    // Ids are unique; should two rows ever share one, the upper one keeps it.
    if (row->id != kNoSite) {
        // An id seen for the first time gets a null entry here, which the test below then fills.
        const SiteRow*& byId = m_byId[row->id];
        if (!byId || byId->index < 0 || byId->index > row->index)
            byId = row;
    }
    if (row->checked)
        addTicked(row);
}

void SiteTable::addTicked(const SiteRow* row)
{
    m_ticked.insert(tickedPlace(row) - m_ticked.cbegin(), row);
}

void SiteTable::removeTicked(const SiteRow* row)
{
    // The search gives a place even for a row that is not in the list, so the pointer is compared
    // before anything is taken out.
    const auto it = tickedPlace(row);
    if (it != m_ticked.cend() && *it == row)
        m_ticked.remove(it - m_ticked.cbegin());
}

// Needs the row's index and id as they were when it was indexed: the ticked place is searched by
// the one, the map entry by the other.
void SiteTable::unindexRow(const SiteRow* row)
{
    if (row->id != kNoSite) {
        // When two rows share an id, the entry may point to the other row, which then keeps it.
        const auto it = m_byId.constFind(row->id);
        if (it != m_byId.constEnd() && *it == row)
            m_byId.erase(it);
    }
    if (row->checked)
        removeTicked(row);
}

namespace {
// The row takes the key's texts.
std::shared_ptr<SiteRow> newRow(SiteKey&& key, SiteId id)
{
    auto row = std::make_shared<SiteRow>();
    row->id = id;
    row->name = std::move(key.name);
    row->url = std::move(key.url);
    row->keyword = std::move(key.keyword);
    return row;
}
} // namespace

SiteRowRef SiteTable::append(const QString& name, const QString& url, const QString& keyword,
                             SiteId id)
{
    SiteRowRef row = newRow(SiteKey{name, url, keyword}, id);
    insertAt(count(), row);
    return row;
}

void SiteTable::appendAll(QList<SiteKey>&& keys, const QList<SiteId>& ids)
{
    const qsizetype added = keys.size();
    if (added == 0)
        return;
    const int first = count();
    emit rowsAboutToBeInserted(first + 1, first + int(added));
    // The rows take the keys' texts. Each row is memory touched for the
    // first time, most of what a start of thousands of sites spends on them:
    // a long list is made in two halves, the second on a thread of its own.
    SiteKey* const key = keys.data();
    // Both halves move texts through the plain pointer, each within its own range, so neither
    // thread touches the list object or the other's keys.
    const auto make = [key, &ids, first](qsizetype from, qsizetype to) {
        QList<SiteRowRef> rows;
        rows.reserve(to - from);
        for (qsizetype i = from; i < to; ++i) {
            // A list of ids shorter than the keys leaves the remaining rows with kNoSite.
            std::shared_ptr<SiteRow> row = newRow(std::move(key[i]), ids.value(i, kNoSite));
            // Setting the final index here spares a renumbering pass after the append.
            row->index = int(first + i);
            rows.append(std::move(row));
        }
        return rows;
    };
    constexpr qsizetype kHalvedFrom = 4096;
    // 5000 keys split into 0 to 2499 on this thread and 2500 to 4999 on the other; with 4095, half
    // equals added and no thread is started.
    const qsizetype half = added >= kHalvedFrom ? added / 2 : added;
    std::future<QList<SiteRowRef>> second;
    if (half < added)
        second = std::async(std::launch::async, make, half, added);
    m_rows.reserve(first + added);
    m_rows.append(make(0, half));
    // get() waits for the other thread. Its rows are appended last, so table order follows the
    // keys whichever half finishes first.
    if (second.valid())
        m_rows.append(second.get());
    m_byId.reserve(m_byId.size() + added);
    for (qsizetype i = first; i < m_rows.size(); ++i)
        indexRow(m_rows[i].get());
    keys.clear();
    emit rowsInserted(first + 1, first + int(added));
}

void SiteTable::insertAt(int index, const SiteRowRef& row)
{
    emit rowsAboutToBeInserted(index + 1, index + 1);
    m_rows.insert(index, row);
    // Must come before indexRow(), which places a ticked row by index; a row put back by restore()
    // can arrive already ticked.
    renumberFrom(index);
    indexRow(row.get());
    emit rowsInserted(index + 1, index + 1);
}

void SiteTable::renumberFrom(int index)
{
    for (int i = index; i < m_rows.size(); ++i)
        writable(m_rows[i])->index = i;
}

void SiteTable::remove(int number)
{
    if (number < 1 || number > m_rows.size())
        return;
    emit rowsAboutToBeRemoved(number, number);
    // Unindexing needs the old index, so -1 is written only afterwards, and both happen before
    // removeAt() can drop the last reference.
    unindexRow(m_rows.at(number - 1).get());
    writable(m_rows.at(number - 1))->index = -1;
    m_rows.removeAt(number - 1);
    renumberFrom(number - 1);
    emit rowsRemoved(number, number);
}

// Collects the chosen rows first and removes them afterwards, so pick sees the table unchanged
// throughout. The returned list also keeps the rows alive while plain pointers to them are still
// in m_ticked.
QList<SiteTable::Removed> SiteTable::removeIf(const std::function<bool(const SiteRow&)>& pick)
{
    QList<Removed> removed;
    QList<std::pair<int, int>> runs; // first and last number of each run
    for (int i = 0; i < m_rows.size(); ++i) {
        if (!pick(*m_rows.at(i)))
            continue;
        removed.append({i + 1, m_rows.at(i)});
        // i is also the number of the row just above, so equality means the run goes on. Removing
        // rows 2, 3 and 5 gives the runs 2 to 2, extended to 2 to 3, and then 5 to 5.
        if (!runs.isEmpty() && runs.last().second == i)
            runs.last().second = i + 1;
        else
            runs.append({i + 1, i + 1});
    }
    if (removed.isEmpty())
        return removed;
    for (const Removed& r : std::as_const(removed)) {
        if (r.row->id != kNoSite && m_byId.value(r.row->id) == r.row.get())
            m_byId.remove(r.row->id);
    }

    if (runs.size() > kMaxRemovalRuns) {
        emit aboutToReset();
        // The -1 marks the rows for the two sweeps below, which take them out in one pass each
        // instead of shifting the list once per run.
        for (const Removed& r : std::as_const(removed))
            writable(r.row)->index = -1;
        m_rows.removeIf([](const SiteRowRef& row) { return row->index < 0; });
        m_ticked.removeIf([](const SiteRow* row) { return row->index < 0; });
        renumberFrom(0);
        emit reset();
        return removed;
    }
    // Runs go from the bottom up, so that the numbers of those above stay true.
    for (auto run = runs.crbegin(); run != runs.crend(); ++run) {
        emit rowsAboutToBeRemoved(run->first, run->second);
        for (int n = run->first; n <= run->second; ++n)
            writable(m_rows.at(n - 1))->index = -1;
        m_rows.remove(run->first - 1, run->second - run->first + 1);
        emit rowsRemoved(run->first, run->second);
    }
    m_ticked.removeIf([](const SiteRow* row) { return row->index < 0; });
    // Rows above the topmost run never moved, so their indexes still hold.
    renumberFrom(runs.first().first - 1);
    return removed;
}

// Expects the rows in ascending number order, as removeIf() returns them: with 2 and 4 removed, 2
// goes back first, which makes 4 the right place again. A number beyond the end of a table that
// has shrunk since is appended.
void SiteTable::restore(const QList<Removed>& removed)
{
    for (const Removed& r : removed)
        insertAt(qMin(r.number - 1, count()), r.row);
}

void SiteTable::clear()
{
    if (m_rows.isEmpty())
        return;
    emit aboutToReset();
    // A row still held elsewhere then gives number 0, so later changes to it are not announced.
    for (const SiteRowRef& row : std::as_const(m_rows))
        writable(row)->index = -1;
    m_rows.clear();
    m_ticked.clear();
    m_byId.clear();
    emit reset();
}

bool SiteTable::isChecked(int number) const
{
    const SiteRowRef row = at(number);
    return row && row->checked;
}

void SiteTable::setChecked(int number, bool checked)
{
    const SiteRowRef row = at(number);
    if (!row || row->checked == checked)
        return;
    if (checked)
        addTicked(row.get());
    else
        removeTicked(row.get());
    writable(row)->checked = checked;
    emit rowsChanged(number, number, Field::Checked);
}

void SiteTable::setAllChecked(bool checked)
{
    if (m_rows.isEmpty())
        return;
    m_ticked.clear();
    if (checked)
        m_ticked.reserve(m_rows.size());
    for (const SiteRowRef& row : std::as_const(m_rows)) {
        writable(row)->checked = checked;
        // Walking the table from the top keeps m_ticked in index order without a search per row.
        if (checked)
            m_ticked.append(row.get());
    }
    emit rowsChanged(1, count(), Field::Checked);
}

void SiteTable::setSettings(const SiteRowRef& row, const QString& name, const QString& url,
                            const QString& keyword)
{
    if (!row)
        return;
    SiteRow* const w = writable(row);
    w->name = name;
    w->url = url;
    w->keyword = keyword;
    changed(row.get(), Field::Settings);
}

void SiteTable::setId(const SiteRowRef& row, SiteId id)
{
    if (!row || row->id == id)
        return;
    const bool inTable = numberOf(row) != 0;
    // The map entry is found by the old id, so it goes before the id changes. A row outside the
    // table is never indexed, as the plain pointers could outlive it.
    if (inTable)
        unindexRow(row.get());
    writable(row)->id = id;
    if (inTable)
        indexRow(row.get());
    changed(row.get(), Field::Settings);
}

void SiteTable::changed(const SiteRow* row, Fields fields)
{
    const int number = numberOf(row);
    if (number != 0)
        emit rowsChanged(number, number, fields);
}

void SiteTable::recordFetch(const SiteRowRef& row, const FetchResult& fetch)
{
    if (!row)
        return;
    SiteRow* const w = writable(row);
    // A new object replaces the old one, so whoever shares the previous fetch keeps it unchanged.
    w->lastFetch = std::make_shared<const FetchResult>(fetch);
    changed(row.get(), Field::Fetch);
}

void SiteTable::applyOutcome(const SiteRowRef& row, const CheckOutcome& outcome,
                             const SiteCounters& counters)
{
    if (!row)
        return;
    SiteRow* const w = writable(row);
    w->outcome = outcome;
    Fields fields = Field::Outcome;
    // Views hear of counters only when their values differ; the outcome is announced each time.
    if (!(w->counters == counters)) {
        w->counters = counters;
        fields |= Field::Counters;
    }
    changed(row.get(), fields);
}

void SiteTable::recordComparison(const SiteRowRef& row, const Page& page, bool pageChanged,
                                 const QDateTime& fetched)
{
    if (!row)
        return;
    SiteRow* const w = writable(row);
    if (pageChanged)
        w->evidence.recordDifferent(page, fetched);
    w->tamper = pageChanged ? TamperState::Tampered : TamperState::Clean;
    changed(row.get(), Field::Tamper);
}

// Returns the verdict as finally applied, which can differ from the one passed in; a null row
// gives a default one. A null views means no search engine comparison.
TamperVerdictRules::Verdict
SiteTable::recordTamperVerdict(const SiteRowRef& row, const Page& page, const QDateTime& fetched,
                               TamperVerdictRules::Verdict verdict,
                               const SearchEngineViews::Comparison* views)
{
    if (!row)
        return {};
    SiteRow* const w = writable(row);
    TamperVerdictRules::record(w->evidence, page, fetched, verdict);
    if (views && views->differs()) {
        w->evidence.recordSearchEngineViews(views->spider.value_or(Page()),
                                            views->searchVisitor.value_or(Page()), fetched);
        // Differing views overrule a harmless verdict, and their findings go ahead of the
        // verdict's own. The evidence above was recorded with the verdict as it came in.
        verdict.tampered = true;
        verdict.suspicious = views->findings + verdict.suspicious;
    }
    w->tamper = verdict.tampered ? TamperState::Tampered : TamperState::Clean;
    changed(row.get(), Field::Tamper);
    return verdict;
}

void SiteTable::confirmTamperOff(const SiteRowRef& row)
{
    if (!row)
        return;
    SiteRow* const w = writable(row);
    w->tamperOff = TamperOffSource::Checked;
    changed(row.get(), Field::Tamper);
}

void SiteTable::armTamper(const SiteRowRef& row)
{
    if (!row)
        return;
    SiteRow* const w = writable(row);
    w->tamper = TamperState::Armed;
    changed(row.get(), Field::Tamper);
}

void SiteTable::switchTamperOff(const SiteRowRef& row)
{
    if (!row)
        return;
    SiteRow* const w = writable(row);
    w->tamper = TamperState::Off;
    w->tamperOff = TamperOffSource::SwitchedOff;
    changed(row.get(), Field::Tamper);
}

// Replaces only the baseline; the tamper state stays as it was, unlike in acceptBaseline().
void SiteTable::takeBaseline(const SiteRowRef& row, const Page& page, const QDateTime& fetched)
{
    if (!row)
        return;
    SiteRow* const w = writable(row);
    w->evidence.setBaseline(page, fetched);
    changed(row.get(), Field::Tamper);
}

void SiteTable::acceptBaseline(const SiteRowRef& row, const Page& page, const QDateTime& fetched)
{
    if (!row || numberOf(row) == 0)
        return; // removed while the operator looked at it
    SiteRow* const w = writable(row);
    w->evidence.setBaseline(page, fetched);
    // Clean and Tampered were judged against the old baseline, so both go back to Armed.
    if (w->tamper != TamperState::Off)
        w->tamper = TamperState::Armed;
    changed(row.get(), Field::Tamper);
}

void SiteTable::restoreTamper(const SiteRowRef& row, const TamperEvidence& evidence, bool tampered)
{
    if (!row)
        return;
    SiteRow* const w = writable(row);
    w->evidence = evidence;
    // Without tampering the row comes back as Armed, not Clean; Clean is set only by a comparison
    // or verdict.
    w->tamper = tampered ? TamperState::Tampered : TamperState::Armed;
    changed(row.get(), Field::Tamper);
}

void SiteTable::setConnection(const SiteRowRef& row, ConnectionState state)
{
    if (!row)
        return;
    SiteRow* const w = writable(row);
    // Set by the first report and not reset here, even when the state is an unknown one.
    w->connectionReported = true;
    w->connectionFailed = state == ConnectionState::Failed;
    // A state without a meaning of its own changes the colour, not the text.
    if (isKnownConnectionState(static_cast<int>(state)))
        w->connection = state;
    changed(row.get(), Field::Connection);
}
