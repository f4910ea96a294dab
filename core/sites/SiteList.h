#pragma once

#include "Result.h"
#include "sites/SiteFile.h"
#include "sites/SiteSettingsStore.h"
#include "sites/SiteTable.h"

#include <QDateTime>
#include <QHash>
#include <QObject>

#include <functional>
#include <future>
#include <optional>

// The site list: the site table together with its site file web.ini and the
// sites' ids and settings in sites.json. Every change to the list reaches
// web.ini before the command that made it returns; a change the file could
// not take is taken back from the table, so that the two never disagree.
// sites.json follows web.ini; should it lag behind, the next start finds the
// sites' ids again from web.ini's values.
class SiteList : public QObject
{
    Q_OBJECT
public:
    // What a start found besides the sites.
    struct Loaded
    {
        // web.ini was missing and could not be created: the folder takes no
        // change, which the operator should hear of before the first add.
        std::optional<Error> notWritable;
        // The file's last site lacks values, shown empty.
        bool incompleteLastSite = false;
        // sites.json could not be read as ours: the name it was moved aside
        // to, and a new one was begun (every site has a new id).
        QString damagedSettingsMovedTo;
        // ... or why it could not be moved; it is then left as it is and
        // this run writes none.
        std::optional<Error> damagedSettingsKept;
        // The names of the sites web.ini held in UTF-8 in a GB18030 file;
        // the file was then written again in GB18030, or that failed.
        QStringList utf8Sites;
        std::optional<Error> utf8NotRewritten;
    };

    // `folder` holds web.ini and sites.json.
    SiteList(const QString& folder, QObject* parent = nullptr);

    SiteTable* table() const { return m_table; }
    SiteSettingsStore* settings() const { return m_settings; }
    int siteCount() const { return m_table->count(); }
    const QString& filePath() const { return m_file.path(); }

    // Starts reading web.ini and sites.json on threads of their own, so that
    // a caller can build what it needs meanwhile; load() takes what they
    // read. Neither file may change in between.
    void startLoading();
    // The clock that names a damaged sites.json moved aside; for tests.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    // Reads web.ini into the table, one unticked row per stored site, each
    // with its id. A missing file is created empty; an unreadable one is left
    // alone and reported.
    Result<Loaded> load();
    // Empties the table and reads both files again, as after a restore of them.
    Result<Loaded> reload();
    // Adds a row and appends its three values to the file; the row is taken
    // back when the file cannot take them.
    Result<void> addSite(const QString& name, const QString& url, const QString& keyword);
    // Appends the sites at the end of the list in one step: one write of
    // web.ini, one change notice, each site with a new id and its options.
    // Until the next add or delete, undoRemove() takes them all away again.
    // Nothing is added when the file cannot take them.
    Result<void> addSites(const QList<SiteEntry>& sites);
    // Changes a row's three values and rewrites the file; the old values come
    // back when the file cannot be written.
    Result<void> editSite(const SiteRowRef& row, const QString& name, const QString& url,
                          const QString& keyword);
    // Removes every ticked row and rewrites the file; the rows come back where
    // they were when the file cannot be written. The removed sites' ids are
    // retired and their settings go. A delete that reached the file
    // can be taken back with undoRemove() until the next one.
    Result<void> removeChecked();
    // The same for one row, ticked or not.
    Result<void> removeRow(const SiteRowRef& row);
    // Rows the latest delete removed that undoRemove() would put back, or
    // the rows of the latest import that it would take away.
    int undoableCount() const
    {
        return static_cast<int>(m_undo.size() + m_undoAdded.size() + m_undoChanged.size());
    }
    // Whether the undo would take an import back rather than a delete.
    bool undoTakesAdded() const { return !m_undoAdded.isEmpty(); }
    // Whether the undo would give sites their options back.
    bool undoTakesChange() const { return !m_undoChanged.isEmpty(); }
    // Changes the options of the sites `ids` by `change`, all with one write of
    // sites.json; until the next add, delete or change, undoRemove() gives each
    // its options back, again in one write. Nothing changes when the file cannot
    // take them. Sites `change` leaves as they were take no part in the undo.
    Result<void> changeSettings(const QList<SiteId>& ids,
                                const std::function<void(SiteSettings&)>& change);
    // Every site in table order with its id and options, for an export.
    QList<SiteEntry> entries() const;
    // Puts the rows of the latest delete back at their numbers (as far as the
    // table now reaches) and rewrites the file; when the file cannot be
    // written they go again and the undo stays possible.
    Result<void> undoRemove();

    // Rewrites the whole file from the table.
    Result<void> save();

    QStringList values() const;

private:
    Result<void> removeWhere(const std::function<bool(const SiteRow&)>& pick);
    void saveSettings();
    void moveDamagedSettingsAside(Loaded& loaded);

    // web.ini as a thread read it: the file (which learnt its encoding) and
    // its sites.
    struct ReadSites
    {
        SiteFile file;
        Result<QList<SiteKey>> sites;
    };
    static ReadSites readSites(const QString& path);

    SiteTable* m_table;
    SiteFile m_file;
    std::future<ReadSites> m_readingSites;
    std::future<SiteSettingsStore::Stored> m_readingSettings;
    SiteSettingsStore* m_settings;
    QList<SiteTable::Removed> m_undo;
    QHash<SiteId, SiteSettings> m_undoSettings; // the options of the sites m_undo holds
    QList<SiteId> m_undoAdded; // the sites of the latest import, which undo takes away
    // The options the sites of the latest change had before it.
    QList<std::pair<SiteId, SiteSettings>> m_undoChanged;
    std::function<QDateTime()> m_clock = [] { return QDateTime::currentDateTime(); };
};
