#pragma once

#include "Result.h"
#include "sites/SiteEntry.h"
#include "sites/SiteGroup.h"
#include "sites/SiteId.h"
#include "sites/SiteKey.h"
#include "sites/SiteSettings.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>

#include <optional>
#include <utility>

// The sites' identities and their own options, in sites.json beside web.ini:
// a version, the next id to give, each site as its id, its three values (to
// find it again in web.ini) and its settings, and the retired ids. An id is
// never given twice: one whose site is deleted stays retired, and its
// settings go. A missing or damaged file (from a program that kept none)
// gives every site a fresh id; web.ini is never touched here.
class SiteSettingsStore : public QObject
{
    Q_OBJECT
public:
    static constexpr int kVersion = 1;

    explicit SiteSettingsStore(QString path, QObject* parent = nullptr);

    const QString& path() const { return m_path; }

    using Entry = SiteEntry;
    // What the file holds, read apart from the store: at thousands of sites
    // the reading can go on beside the reading of web.ini.
    struct Stored
    {
        QList<Entry> entries; // in the file's order, never two of one id
        QSet<SiteId> retired;
        QList<SiteGroup> groups;
        SiteId nextId = 1;
        bool wellFormed = false; // ours, and holding nothing it had to leave out
        // There, but not readable as ours at all (cut short, not JSON, not
        // ours, or not to be opened): everything in it would be lost.
        bool damaged = false;
    };
    static Stored read(const QString& path);

    // The name a damaged file is moved aside to, beside it:
    // `sites.json.broken-<local time yyyyMMdd-HHmmss>`, `-2` and on when taken.
    static QString brokenName(const QString& path, const QDateTime& now);

    // Reads the file and gives each of `rows` (web.ini's sites in order) its
    // id; entries no row claims are retired. Returns the ids in row order.
    QList<SiteId> load(const QList<SiteKey>& rows);
    // The same with the file read already.
    QList<SiteId> load(const QList<SiteKey>& rows, Stored stored);
    // Matches rows to stored entries, each entry to at most one row: equal
    // three values first (in order, so duplicates keep theirs), then rows
    // edited by hand, by address and keyword, by address, by name. Rows left
    // over get kNoSite.
    static QList<SiteId> match(const QList<Entry>& stored, const QList<SiteKey>& rows);

    // A new id, never given before.
    SiteId newId();
    // Keeps the list of known sites in step with web.ini.
    void siteAdded(SiteId id, const SiteKey& key);
    void siteEdited(SiteId id, const SiteKey& key);
    void sitesRemoved(const QList<SiteId>& ids);
    // Takes back a removal that the operator undid: the sites come back with
    // the ids and options they had.
    void sitesRestored(const QList<Entry>& entries);
    // New sites of an import, with their new ids and options, in one go.
    void sitesAdded(const QList<Entry>& entries);

    bool contains(SiteId id) const;
    bool isRetired(SiteId id) const { return m_retired.contains(id); }
    SiteSettings settings(SiteId id) const;
    // Stores the site's options and writes the file; an unknown id changes nothing.
    Result<void> setSettings(SiteId id, const SiteSettings& settings);
    // The same for many sites with one write.
    Result<void> setSettings(const QList<std::pair<SiteId, SiteSettings>>& changes);

    // The groups in the order the operator sees them.
    const QList<SiteGroup>& groups() const { return m_groups; }
    // Keeps the list (without writing: the caller saves once with the sites' changes).
    void setGroups(const QList<SiteGroup>& groups);

    // The secrets of the sites' requests (SiteRequest::secretKeys), as the
    // window layer read them from the secret store: in memory only, never
    // in the file. An empty value removes one.
    const QHash<QString, QString>& secrets() const { return m_secrets; }
    void setSecrets(const QHash<QString, QString>& values)
    {
        for (auto it = values.begin(); it != values.end(); ++it) {
            if (it.value().isEmpty())
                m_secrets.remove(it.key());
            else
                m_secrets.insert(it.key(), it.value());
        }
    }

    // Writes the file (atomically) when its content changed since it was read or written.
    Result<void> save();
    // From now on the file is never written: a damaged one that could not be
    // moved aside. save() returns `reason`.
    void keepFileAsItIs(const Error& reason) { m_keptBecause = reason; }

signals:
    void settingsChanged(SiteId site);

private:
    QByteArray serialize() const;
    qsizetype indexOf(SiteId id) const;

    QString m_path;
    QHash<QString, QString> m_secrets;
    QList<Entry> m_entries;
    // Where each id's entry is; empty when entries have come or gone since.
    mutable QHash<SiteId, qsizetype> m_index;
    SiteId m_nextId = 1;
    QSet<SiteId> m_retired;
    QList<SiteGroup> m_groups;
    bool m_dirty = true; // the store holds what the file does not
    std::optional<Error> m_keptBecause;
};
