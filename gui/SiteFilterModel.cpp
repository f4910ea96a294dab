/*
 * Decides which sites are shown and in what order. A row must pass the chosen status and, if there
 * is a text, contain it in its name, address, keyword or group. Filtering and sorting read the
 * SiteRow from the source's table, whose numbers start at 1, while Qt's rows start at 0. Each
 * setter runs the filter again only when its change can alter the result.
 */
#include "SiteFilterModel.h"

#include "SiteTableModel.h"
#include "sites/SiteGroups.h"
#include "sites/SiteSettingsStore.h"
#include "sites/SiteTable.h"

SiteFilterModel::SiteFilterModel(SiteTableModel* source, QObject* parent)
    : QSortFilterProxyModel(parent), m_sites(source),
      m_collator(QLocale(QLocale::Chinese, QLocale::China))
{
    // Chinese names in the order of their reading, "站2" before "站10".
    m_collator.setNumericMode(true);
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
    m_slow = [](const SiteRow& row) { return row.outcome.slow; };
    setSourceModel(source);
}

void SiteFilterModel::setText(const QString& text)
{
    // Spaces at the ends do not count, so typing a space after a word does not run the filter
    // again.
    const QString trimmed = text.trimmed();
    if (trimmed == m_text)
        return;
    m_text = trimmed;
    invalidateRowsFilter();
}

void SiteFilterModel::setStatus(Status status)
{
    if (status == m_status)
        return;
    m_status = status;
    invalidateRowsFilter();
}

void SiteFilterModel::setGroupOf(GroupOf groupOf)
{
    // Groups matter only to the text search, so without a text there is nothing to filter anew.
    m_groupOf = std::move(groupOf);
    if (!m_text.isEmpty())
        invalidateRowsFilter();
}

void SiteFilterModel::followGroups(SiteGroups* groups, SiteSettingsStore* store)
{
    // A site's settings are copied whole when asked for: at 20,000 sites, once per key
    // would cost more than the rest of the filter.
    setGroupOf([this, groups](const SiteRow& row) {
        // An id not found is looked up once and stored, an empty group name included; insert()
        // returns the new entry's iterator, so both ways end in *found.
        auto found = m_groupCache.constFind(row.id);
        if (found == m_groupCache.cend())
            found = m_groupCache.insert(row.id, groups->groupOf(row.id));
        return *found;
    });
    // The cache is emptied before the filter runs; in the other order the rows would be matched
    // against the old group names.
    connect(groups, &SiteGroups::changed, this, [this] {
        m_groupCache.clear();
        if (!m_text.isEmpty())
            invalidateRowsFilter();
    });
    // Only the changed site's entry is dropped, and the next lookup fetches its group again; the
    // others stay cached.
    connect(store, &SiteSettingsStore::settingsChanged, this,
            [this](SiteId site) { m_groupCache.remove(site); });
}

void SiteFilterModel::setSlowTest(RowTest slow)
{
    m_slow = std::move(slow);
    if (m_status == Status::Slow)
        invalidateRowsFilter();
}

QList<int> SiteFilterModel::shownNumbers() const
{
    QList<int> numbers;
    numbers.reserve(rowCount());
    // Goes in the order shown, but gives the numbers of the source: a first shown row that is
    // source row 4 yields 5.
    for (int r = 0; r < rowCount(); ++r)
        numbers.append(mapToSource(index(r, 0)).row() + 1);
    return numbers;
}

bool SiteFilterModel::accepts(const SiteRow& row) const
{
    // The status is tested first, as it mostly compares fields of the row, and a row that fails it
    // skips the text search.
    switch (m_status) {
    case Status::All:
        break;
    case Status::Failing:
        if (row.outcome.kind != CheckOutcome::Kind::Fault &&
            row.outcome.kind != CheckOutcome::Kind::Error)
            return false;
        break;
    case Status::Tampered:
        if (row.tamper != TamperState::Tampered)
            return false;
        break;
    case Status::Slow:
        // Without a test no row counts as slow, so this choice then shows none.
        if (!m_slow || !m_slow(row))
            return false;
        break;
    case Status::Unticked:
        if (row.checked)
            return false;
        break;
    }
    if (m_text.isEmpty())
        return true;
    // The group comes last because its lookup may have to fetch a site's settings; a match in an
    // earlier field spares it.
    return row.name.contains(m_text, Qt::CaseInsensitive) ||
           row.url.contains(m_text, Qt::CaseInsensitive) ||
           row.keyword.contains(m_text, Qt::CaseInsensitive) ||
           (m_groupOf && m_groupOf(row).contains(m_text, Qt::CaseInsensitive));
}

bool SiteFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex&) const
{
    if (!isFiltering())
        return true;
    // While a filter is on, a row the table does not have is left out.
    const SiteRowRef row = m_sites->table()->at(sourceRow + 1);
    return row && accepts(*row);
}

bool SiteFilterModel::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const int column = left.column();
    const SiteRowRef a = m_sites->table()->at(left.row() + 1);
    const SiteRowRef b = m_sites->table()->at(right.row() + 1);
    // The number column skips the text comparison, and its order is that of the source rows below.
    // The same goes for a pair in which a row is missing from the table.
    if (a && b && column != SiteTableModel::ColNumber) {
        int order = 0;
        // Unticked is 0 and ticked 1, so unticked rows come first in ascending order.
        if (column == SiteTableModel::ColCheck)
            order = int(a->checked) - int(b->checked);
        else
            order = m_collator.compare(SiteTableModel::text(*a, left.row() + 1, column),
                                       SiteTableModel::text(*b, right.row() + 1, column));
        if (order != 0)
            return order < 0;
    }
    // Equal cells keep the file's order.
    return left.row() < right.row();
}
