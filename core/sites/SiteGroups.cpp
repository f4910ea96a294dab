/*
 * Presents the groups by joining the stored list with names found only in the sites' own settings,
 * and changes both together. An edit starts from that joined list, gathers the sites whose group
 * name must change, and hands both to apply(), which writes them through the settings store and
 * emits changed() on success. A move also remembers where each site was, and rename() and remove()
 * keep those remembered names in step with the list. No other group data is held here, so queries
 * read the store afresh.
 */
#include "sites/SiteGroups.h"

#include "sites/SiteList.h"

#include <QSet>

SiteGroups::SiteGroups(SiteList* list, QObject* parent) : QObject(parent), m_list(list) {}

QList<SiteGroup> SiteGroups::groups() const
{
    QList<SiteGroup> groups = m_list->settings()->groups();
    QSet<QString> known;
    for (const SiteGroup& g : std::as_const(groups))
        known.insert(g.name);
    const SiteTable* table = m_list->table();
    for (int n = 1; n <= table->count(); ++n) {
        const QString name = m_list->settings()->settings(table->at(n)->id).group;
        // With A and B stored and two sites naming C, the result is A, B, C: the first site puts C
        // into the set, so the second adds nothing.
        if (!name.isEmpty() && !known.contains(name)) {
            known.insert(name);
            groups.append({name, std::nullopt});
        }
    }
    return groups;
}

bool SiteGroups::contains(const QString& name) const
{
    return names().contains(name);
}

QStringList SiteGroups::names() const
{
    QStringList names;
    for (const SiteGroup& g : groups())
        names.append(g.name);
    return names;
}

Result<void> SiteGroups::apply(const QList<SiteGroup>& groups,
                               const QList<std::pair<SiteId, QString>>& moves)
{
    SiteSettingsStore* store = m_list->settings();
    const QList<SiteGroup> oldGroups = store->groups();
    QList<std::pair<SiteId, SiteSettings>> changes;
    QList<std::pair<SiteId, SiteSettings>> undo;
    for (const auto& [id, group] : moves) {
        // Sites the store does not hold, or that are in the group already, take no part, so undo
        // lists exactly the sites that change.
        if (!store->contains(id))
            continue;
        SiteSettings settings = store->settings(id);
        if (settings.group == group)
            continue;
        undo.append({id, settings});
        settings.group = group;
        changes.append({id, settings});
    }
    // Success is judged by setSettings() alone, so that call is made even when no site moves, as
    // for add() and setChannels(), which pass no moves.
    store->setGroups(groups);
    if (Result<void> saved = store->setSettings(changes); !saved) {
        // The file keeps what it held: so does the list.
        store->setGroups(oldGroups);
        store->setSettings(undo);
        return saved;
    }
    emit changed();
    return {};
}

Result<void> SiteGroups::add(const QString& name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return Error{ErrorKind::Empty, {}};
    QList<SiteGroup> list = groups();
    for (const SiteGroup& g : std::as_const(list))
        if (g.name == trimmed)
            return Error{ErrorKind::Taken, trimmed};
    list.append({trimmed, std::nullopt});
    return apply(list, {});
}

Result<void> SiteGroups::rename(const QString& from, const QString& to)
{
    const QString trimmed = to.trimmed();
    if (trimmed.isEmpty())
        return Error{ErrorKind::Empty, {}};
    // Renaming to the same name succeeds without a write or a signal, whether or not the group
    // exists.
    if (trimmed == from)
        return {};
    QList<SiteGroup> list = groups();
    qsizetype at = -1;
    for (qsizetype i = 0; i < list.size(); ++i) {
        // The loop goes on after finding the old name, since a later group may hold the new one.
        // Taken therefore wins over NotFound when both apply.
        if (list.at(i).name == trimmed)
            return Error{ErrorKind::Taken, trimmed};
        if (list.at(i).name == from)
            at = i;
    }
    if (at < 0)
        return Error{ErrorKind::NotFound, from};
    // Changed in place, so the group keeps its position and its channels.
    list[at].name = trimmed;
    QList<std::pair<SiteId, QString>> moves;
    const SiteTable* table = m_list->table();
    for (int n = 1; n <= table->count(); ++n) {
        const SiteId id = table->at(n)->id;
        if (m_list->settings()->settings(id).group == from)
            moves.append({id, trimmed});
    }
    // What the undo would put back names the old group.
    for (auto& [id, group] : m_undo)
        if (group == from)
            group = trimmed;
    return apply(list, moves);
}

Result<void> SiteGroups::remove(const QString& name)
{
    QList<SiteGroup> list = groups();
    const qsizetype removed = list.removeIf([&](const SiteGroup& g) { return g.name == name; });
    if (removed == 0)
        return Error{ErrorKind::NotFound, name};
    QList<std::pair<SiteId, QString>> moves;
    const SiteTable* table = m_list->table();
    for (int n = 1; n <= table->count(); ++n) {
        const SiteId id = table->at(n)->id;
        if (m_list->settings()->settings(id).group == name)
            moves.append({id, QString()});
    }
    // An undo cannot bring a deleted group's sites back into it.
    m_undo.removeIf([&](const auto& move) { return move.second == name; });
    return apply(list, moves);
}

Result<void> SiteGroups::setChannels(const QString& name,
                                     const std::optional<QStringList>& channels)
{
    QList<SiteGroup> list = groups();
    for (SiteGroup& g : list) {
        if (g.name == name) {
            g.channels = channels;
            return apply(list, {});
        }
    }
    return Error{ErrorKind::NotFound, name};
}

Result<void> SiteGroups::moveSites(const QList<SiteId>& sites, const QString& group)
{
    const QString target = group.trimmed();
    QList<SiteGroup> list = groups();
    // An empty target adds no group: the sites simply leave theirs.
    if (!target.isEmpty() && !contains(target))
        list.append({target, std::nullopt});
    QList<std::pair<SiteId, QString>> moves;
    QList<std::pair<SiteId, QString>> before;
    for (SiteId id : sites) {
        const QString old = groupOf(id);
        if (!m_list->settings()->contains(id) || old == target)
            continue;
        moves.append({id, target});
        before.append({id, old});
    }
    // With no site to move and no new group, nothing is written and the earlier undo stays. A new
    // target with no site to move still goes on: the group is created, and the undo is then empty.
    if (moves.isEmpty() && list.size() == groups().size())
        return {};
    if (Result<void> applied = apply(list, moves); !applied)
        return applied;
    m_undo = before;
    return {};
}

Result<void> SiteGroups::undoMove()
{
    if (m_undo.isEmpty())
        return {};
    QList<SiteGroup> list = groups();
    for (const auto& [id, group] : std::as_const(m_undo))
        if (!group.isEmpty() && !contains(group))
            list.append({group, std::nullopt});
    // Sites that have left the store since the move are skipped by apply(). A failure returns
    // before m_undo is cleared, so the undo can be tried again.
    if (Result<void> applied = apply(list, m_undo); !applied)
        return applied;
    m_undo.clear();
    return {};
}

QString SiteGroups::groupOf(SiteId site) const
{
    return m_list->settings()->settings(site).group;
}

std::optional<QStringList> SiteGroups::channelsOf(SiteId site) const
{
    const QString name = groupOf(site);
    if (name.isEmpty())
        return std::nullopt;
    // The stored list is enough here: a name it lacks has no channel list, which gives the same
    // answer as no group.
    for (const SiteGroup& g : m_list->settings()->groups())
        if (g.name == name)
            return g.channels;
    return std::nullopt;
}

QHash<QString, SiteGroups::Count> SiteGroups::counts() const
{
    QHash<QString, Count> counts;
    const SiteTable* table = m_list->table();
    for (int n = 1; n <= table->count(); ++n) {
        const SiteRowRef row = table->at(n);
        // The entry is made with zeros at a group's first site, so a group without sites has no
        // entry in the result.
        Count& c = counts[m_list->settings()->settings(row->id).group];
        ++c.sites;
        if (row->outcome.kind == CheckOutcome::Kind::Fault ||
            row->outcome.kind == CheckOutcome::Kind::Error)
            ++c.atFault;
    }
    return counts;
}
