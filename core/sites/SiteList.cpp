#include "sites/SiteList.h"

#include <QDir>

#include <algorithm>
#include <utility>

SiteList::SiteList(const QString& folder, QObject* parent)
    : QObject(parent), m_table(new SiteTable(this)),
      m_file(QDir(folder).filePath(QStringLiteral("web.ini")))
{
}

SiteList::Outcome SiteList::load()
{
    const SiteFile::LoadResult result = m_file.load();
    switch (result.status) {
    case SiteFile::Status::Missing: {
        QString error;
        m_file.reset(&error);
        return {};
    }
    case SiteFile::Status::Unreadable:
        // Never empty a file we could not read: it may hold the operator's only list.
        return {false, result.error, result.errorKind};
    case SiteFile::Status::Ok:
        break;
    }
    m_undo.clear();
    m_file.setEncoding(result.encoding);
    m_table->appendAll(result.values);
    Outcome outcome;
    outcome.incompleteLastSite = result.incompleteLastSite;
    return outcome;
}

SiteList::Outcome SiteList::addSite(const QString& name, const QString& url, const QString& keyword)
{
    const SiteRowRef row = m_table->append(name, url, keyword);
    Outcome outcome;
    if (m_file.append({name, url, keyword}, &outcome.error, &outcome.kind))
        return {};
    m_table->remove(m_table->numberOf(row));
    outcome.ok = false;
    return outcome;
}

SiteList::Outcome SiteList::editSite(const SiteRowRef& row, const QString& name, const QString& url,
                                     const QString& keyword)
{
    if (!row || m_table->numberOf(row) == 0)
        return {};
    const QString oldName = row->name;
    const QString oldUrl = row->url;
    const QString oldKeyword = row->keyword;
    m_table->setSettings(row, name, url, keyword);
    const Outcome outcome = save();
    if (!outcome.ok)
        m_table->setSettings(row, oldName, oldUrl, oldKeyword);
    return outcome;
}

SiteList::Outcome SiteList::removeChecked()
{
    return removeWhere([](const SiteRow& row) { return row.checked; });
}

SiteList::Outcome SiteList::removeRow(const SiteRowRef& row)
{
    if (!row || m_table->numberOf(row) == 0)
        return {};
    const SiteRow* picked = row.get();
    return removeWhere([picked](const SiteRow& r) { return &r == picked; });
}

SiteList::Outcome SiteList::removeWhere(const std::function<bool(const SiteRow&)>& pick)
{
    const QList<SiteTable::Removed> removed = m_table->removeIf(pick);
    const Outcome outcome = save();
    if (!outcome.ok)
        m_table->restore(removed);
    else if (!removed.isEmpty())
        m_undo = removed;
    return outcome;
}

SiteList::Outcome SiteList::undoRemove()
{
    if (m_undo.isEmpty())
        return {};
    const QList<SiteTable::Removed> removed = std::exchange(m_undo, {});
    m_table->restore(removed);
    const Outcome outcome = save();
    if (!outcome.ok) {
        const auto isRestored = [&removed](const SiteRow& row) {
            return std::any_of(removed.cbegin(), removed.cend(),
                               [&row](const SiteTable::Removed& r) { return r.row.get() == &row; });
        };
        m_undo = m_table->removeIf(isRestored);
    }
    return outcome;
}

QStringList SiteList::values() const
{
    QStringList v;
    v.reserve(m_table->count() * 3);
    for (int r = 1; r <= m_table->count(); ++r) {
        const SiteRowRef row = m_table->at(r);
        v << row->name << row->url << row->keyword;
    }
    return v;
}

SiteList::Outcome SiteList::save()
{
    Outcome outcome;
    outcome.ok = m_file.save(values(), &outcome.error, &outcome.kind);
    return outcome;
}
