#pragma once

#include "Result.h"
#include "sites/SiteGroup.h"
#include "sites/SiteId.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>
#include <utility>

class SiteList;

// The groups of the site list: each site in at most one, named in its own
// options, the groups themselves (their order and alert channels) beside
// the sites in sites.json. Every change is one write of that file; a
// change the file could not take is taken back.
class SiteGroups : public QObject
{
    Q_OBJECT
public:
    // What a group holds now.
    struct Count
    {
        int sites = 0;
        int atFault = 0; // the latest check failed (a fault or an error)
    };

    explicit SiteGroups(SiteList* list, QObject* parent = nullptr);

    // The groups in the operator's order; a group a site names that the list
    // lacks (a file edited by hand) comes at the end, with every channel.
    QList<SiteGroup> groups() const;
    bool isEmpty() const { return groups().isEmpty(); }
    bool contains(const QString& name) const;
    QStringList names() const;

    // A new group at the end: Empty for a blank name, Taken for one in use.
    Result<void> add(const QString& name);
    // The group and its sites take the new name.
    Result<void> rename(const QString& from, const QString& to);
    // The group goes; its sites are in none.
    Result<void> remove(const QString& name);
    // Which channels get the group's sites' alerts; nothing for all of them.
    Result<void> setChannels(const QString& name, const std::optional<QStringList>& channels);

    // Puts the sites in `group` (empty: in none), creating it when new. Until
    // the next move, undoMove() puts each site back where it was.
    Result<void> moveSites(const QList<SiteId>& sites, const QString& group);
    bool canUndoMove() const { return !m_undo.isEmpty(); }
    int undoableMoveCount() const { return int(m_undo.size()); }
    Result<void> undoMove();

    QString groupOf(SiteId site) const;
    // The channel keys a site's alerts go to: nothing for every channel (no
    // group, or a group that keeps the default).
    std::optional<QStringList> channelsOf(SiteId site) const;
    // Sites and sites at fault per group name ("" for the sites in none).
    QHash<QString, Count> counts() const;

signals:
    // Groups came, went, were renamed, or sites moved between them.
    void changed();

private:
    Result<void> apply(const QList<SiteGroup>& groups,
                       const QList<std::pair<SiteId, QString>>& moves);

    SiteList* m_list;
    QList<std::pair<SiteId, QString>> m_undo; // each moved site's group before the move
};
