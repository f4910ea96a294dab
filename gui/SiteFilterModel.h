#pragma once

#include "sites/SiteRow.h"

#include <QCollator>
#include <QHash>
#include <QSortFilterProxyModel>

#include <functional>

class SiteGroups;
class SiteSettingsStore;
class SiteTableModel;

// The site table as the filter and the sort show it: the rows whose name,
// address, keyword or group hold the text (any case), of the chosen status,
// in the order of a column or of the file. The cells stay the table model's,
// the row numbers too; only which rows show and in what order changes.
class SiteFilterModel : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    enum class Status
    {
        All,
        Failing,  // the latest check failed (fault or error)
        Tampered, // "有木马"
        Slow,     // the latest answer was slow
        Unticked,
    };
    using GroupOf = std::function<QString(const SiteRow&)>;
    using RowTest = std::function<bool(const SiteRow&)>;

    explicit SiteFilterModel(SiteTableModel* source, QObject* parent = nullptr);

    SiteTableModel* sites() const { return m_sites; }

    void setText(const QString& text);
    QString text() const { return m_text; }
    void setStatus(Status status);
    Status status() const { return m_status; }
    // Whether any row could be hidden.
    bool isFiltering() const { return !m_text.isEmpty() || m_status != Status::All; }
    // The row numbers shown, in the order shown.
    QList<int> shownNumbers() const;

    // The group a row belongs to, for the text to match; none by default.
    void setGroupOf(GroupOf groupOf);
    // The groups' names as `groups` keeps them in `store`, read once per site until they
    // change.
    void followGroups(SiteGroups* groups, SiteSettingsStore* store);
    // When a row counts as slow: by default when its latest answer was.
    void setSlowTest(RowTest slow);
    bool hasSlowTest() const { return bool(m_slow); }

    // Whether `row` passes the filter as it stands.
    bool accepts(const SiteRow& row) const;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    SiteTableModel* m_sites;
    QString m_text;
    Status m_status = Status::All;
    GroupOf m_groupOf;
    RowTest m_slow;
    QCollator m_collator;
    mutable QHash<SiteId, QString> m_groupCache;
};
