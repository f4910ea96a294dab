#include "sites/SiteTable.h"

#include <future>

namespace {
// Beyond this many separate runs of removed rows a view is told to start over,
// which costs it less than one notice per run.
constexpr int kMaxRemovalRuns = 32;
} // namespace

SiteTable::SiteTable(QObject* parent) : QObject(parent) {}

SiteRowRef SiteTable::at(int number) const
{
    if (number < 1 || number > m_rows.size())
        return {};
    return m_rows.at(number - 1);
}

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
    for (const SiteRowRef& row : m_rows) {
        if (row->id == id)
            return row;
    }
    return {};
}

namespace {
// The row takes the key's texts.
SiteRowRef newRow(SiteKey&& key, SiteId id)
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
    const auto make = [key, &ids, first](qsizetype from, qsizetype to) {
        QList<SiteRowRef> rows;
        rows.reserve(to - from);
        for (qsizetype i = from; i < to; ++i) {
            SiteRowRef row = newRow(std::move(key[i]), ids.value(i, kNoSite));
            row->index = int(first + i);
            rows.append(std::move(row));
        }
        return rows;
    };
    constexpr qsizetype kHalvedFrom = 4096;
    const qsizetype half = added >= kHalvedFrom ? added / 2 : added;
    std::future<QList<SiteRowRef>> second;
    if (half < added)
        second = std::async(std::launch::async, make, half, added);
    m_rows.reserve(first + added);
    m_rows.append(make(0, half));
    if (second.valid())
        m_rows.append(second.get());
    keys.clear();
    emit rowsInserted(first + 1, first + int(added));
}

void SiteTable::insertAt(int index, const SiteRowRef& row)
{
    emit rowsAboutToBeInserted(index + 1, index + 1);
    m_rows.insert(index, row);
    renumberFrom(index);
    emit rowsInserted(index + 1, index + 1);
}

void SiteTable::renumberFrom(int index)
{
    for (int i = index; i < m_rows.size(); ++i)
        m_rows[i]->index = i;
}

void SiteTable::remove(int number)
{
    if (number < 1 || number > m_rows.size())
        return;
    emit rowsAboutToBeRemoved(number, number);
    m_rows.at(number - 1)->index = -1;
    m_rows.removeAt(number - 1);
    renumberFrom(number - 1);
    emit rowsRemoved(number, number);
}

QList<SiteTable::Removed> SiteTable::removeIf(const std::function<bool(const SiteRow&)>& pick)
{
    QList<Removed> removed;
    QList<std::pair<int, int>> runs; // first and last number of each run
    for (int i = 0; i < m_rows.size(); ++i) {
        if (!pick(*m_rows.at(i)))
            continue;
        removed.append({i + 1, m_rows.at(i)});
        if (!runs.isEmpty() && runs.last().second == i)
            runs.last().second = i + 1;
        else
            runs.append({i + 1, i + 1});
    }
    if (removed.isEmpty())
        return removed;

    if (runs.size() > kMaxRemovalRuns) {
        emit aboutToReset();
        for (const Removed& r : std::as_const(removed))
            r.row->index = -1;
        m_rows.removeIf([](const SiteRowRef& row) { return row->index < 0; });
        renumberFrom(0);
        emit reset();
        return removed;
    }
    // Runs go from the bottom up, so that the numbers of those above stay true.
    for (auto run = runs.crbegin(); run != runs.crend(); ++run) {
        emit rowsAboutToBeRemoved(run->first, run->second);
        for (int n = run->first; n <= run->second; ++n)
            m_rows.at(n - 1)->index = -1;
        m_rows.remove(run->first - 1, run->second - run->first + 1);
        emit rowsRemoved(run->first, run->second);
    }
    renumberFrom(runs.first().first - 1);
    return removed;
}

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
    for (const SiteRowRef& row : std::as_const(m_rows))
        row->index = -1;
    m_rows.clear();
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
    row->checked = checked;
    emit rowsChanged(number, number, Field::Checked);
}

void SiteTable::setAllChecked(bool checked)
{
    if (m_rows.isEmpty())
        return;
    for (const SiteRowRef& row : std::as_const(m_rows))
        row->checked = checked;
    emit rowsChanged(1, count(), Field::Checked);
}

void SiteTable::setSettings(const SiteRowRef& row, const QString& name, const QString& url,
                            const QString& keyword)
{
    if (!row)
        return;
    row->name = name;
    row->url = url;
    row->keyword = keyword;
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
    row->lastFetch = std::make_shared<const FetchResult>(fetch);
    changed(row.get(), Field::Fetch);
}

void SiteTable::applyOutcome(const SiteRowRef& row, const CheckOutcome& outcome,
                             const SiteCounters& counters)
{
    if (!row)
        return;
    row->outcome = outcome;
    Fields fields = Field::Outcome;
    if (!(row->counters == counters)) {
        row->counters = counters;
        fields |= Field::Counters;
    }
    changed(row.get(), fields);
}

void SiteTable::recordComparison(const SiteRowRef& row, const Page& page, bool pageChanged,
                                 const QDateTime& fetched)
{
    if (!row)
        return;
    if (pageChanged)
        row->evidence.recordDifferent(page, fetched);
    row->tamper = pageChanged ? TamperState::Tampered : TamperState::Clean;
    changed(row.get(), Field::Tamper);
}

TamperVerdictRules::Verdict
SiteTable::recordTamperVerdict(const SiteRowRef& row, const Page& page, const QDateTime& fetched,
                               TamperVerdictRules::Verdict verdict,
                               const SearchEngineViews::Comparison* views)
{
    if (!row)
        return {};
    TamperVerdictRules::record(row->evidence, page, fetched, verdict);
    if (views && views->differs()) {
        row->evidence.recordSearchEngineViews(views->spider.value_or(Page()),
                                              views->searchVisitor.value_or(Page()), fetched);
        verdict.tampered = true;
        verdict.suspicious = views->findings + verdict.suspicious;
    }
    row->tamper = verdict.tampered ? TamperState::Tampered : TamperState::Clean;
    changed(row.get(), Field::Tamper);
    return verdict;
}

void SiteTable::confirmTamperOff(const SiteRowRef& row)
{
    if (!row)
        return;
    row->tamperOff = TamperOffSource::Checked;
    changed(row.get(), Field::Tamper);
}

void SiteTable::armTamper(const SiteRowRef& row)
{
    if (!row)
        return;
    row->tamper = TamperState::Armed;
    changed(row.get(), Field::Tamper);
}

void SiteTable::switchTamperOff(const SiteRowRef& row)
{
    if (!row)
        return;
    row->tamper = TamperState::Off;
    row->tamperOff = TamperOffSource::SwitchedOff;
    changed(row.get(), Field::Tamper);
}

void SiteTable::takeBaseline(const SiteRowRef& row, const Page& page, const QDateTime& fetched)
{
    if (!row)
        return;
    row->evidence.setBaseline(page, fetched);
    changed(row.get(), Field::Tamper);
}

void SiteTable::acceptBaseline(const SiteRowRef& row, const Page& page, const QDateTime& fetched)
{
    if (!row || numberOf(row) == 0)
        return; // removed while the operator looked at it
    row->evidence.setBaseline(page, fetched);
    if (row->tamper != TamperState::Off)
        row->tamper = TamperState::Armed;
    changed(row.get(), Field::Tamper);
}

void SiteTable::restoreTamper(const SiteRowRef& row, const TamperEvidence& evidence, bool tampered)
{
    if (!row)
        return;
    row->evidence = evidence;
    row->tamper = tampered ? TamperState::Tampered : TamperState::Armed;
    changed(row.get(), Field::Tamper);
}

void SiteTable::setConnection(const SiteRowRef& row, ConnectionState state)
{
    if (!row)
        return;
    row->connectionReported = true;
    row->connectionFailed = state == ConnectionState::Failed;
    // A state without a meaning of its own changes the colour, not the text.
    if (isKnownConnectionState(static_cast<int>(state)))
        row->connection = state;
    changed(row.get(), Field::Connection);
}
