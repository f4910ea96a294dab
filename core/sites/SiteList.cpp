/*
 * Keeps the site table, the site file and the settings store in step while sites are loaded,
 * added, edited, deleted and brought back. A change to the sites goes to the table first, then to
 * the site file; if that write fails the table is put back and the error returned, and only after
 * success does the settings store follow. Changes to options alone go through the store. One undo
 * is offered at a time, for a delete, a batch of added sites or a change of options, and recording
 * one drops the others.
 */
#include "sites/SiteList.h"

#include "DurableFile.h"
#include "sites/DataFolder.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <future>
#include <utility>

SiteList::SiteList(const QString& folder, QObject* parent)
    : QObject(parent), m_table(new SiteTable(this)), m_file(DataFolder::siteFile(folder)),
      m_settings(new SiteSettingsStore(DataFolder::settingsFile(folder), this))
{
}

void SiteList::startLoading()
{
    // A read under way is not started twice, so load() can call this whether or not the caller
    // did. Taking the result in load() leaves the future invalid, so a later reload() reads
    // afresh.
    if (m_readingSites.valid())
        return;
    // At thousands of sites each file takes tens of milliseconds to read,
    // the window as long to build. Not the shared pool, which a long page
    // analysis may hold.
    m_readingSites = std::async(std::launch::async, &SiteList::readSites, m_file.path());
    m_readingSettings =
        std::async(std::launch::async, &SiteSettingsStore::read, m_settings->path());
}

SiteList::ReadSites SiteList::readSites(const QString& path)
{
    // This runs on a thread of its own, so it fills a SiteFile of its own and leaves m_file to
    // load(), which takes the result over. The error only fills the place until the sites are
    // known.
    ReadSites read{SiteFile(path), Error{ErrorKind::Other, QString()}};
    Result<QStringList> values = read.file.load();
    if (!values.ok()) {
        read.sites = values.error();
        return read;
    }
    // The texts move on, from the values to the keys to the rows; only the
    // store's copy of the keys shares them.
    QStringList& v = values.value();
    QList<SiteKey> keys;
    // Rounded up for a last site that is cut short: 7 values reserve (7 + 2) / 3 = 3 keys, the
    // third with a name and an empty address and keyword.
    keys.reserve((v.size() + 2) / 3);
    for (qsizetype i = 0; i < v.size(); i += 3) {
        SiteKey& key = keys.emplace_back();
        key.name = std::move(v[i]);
        if (i + 1 < v.size())
            key.url = std::move(v[i + 1]);
        if (i + 2 < v.size())
            key.keyword = std::move(v[i + 2]);
    }
    read.sites = std::move(keys);
    return read;
}

Result<SiteList::Loaded> SiteList::load()
{
    startLoading();
    ReadSites read = m_readingSites.get();
    std::future<SiteSettingsStore::Stored> stored = std::move(m_readingSettings);
    m_file = std::move(read.file);
    // Both reads are collected before the first return, so a failure of the site file leaves no
    // settings result behind for the next load().
    SiteSettingsStore::Stored settings = stored.get();
    // Never empty a file we could not read: it may hold the operator's only list.
    if (!read.sites.ok() && read.sites.error().kind != ErrorKind::NotFound)
        return read.sites.error();
    Loaded loaded;
    // This comes before any saveSettings(), so that the damaged file is moved, or marked to be
    // kept, before the store may write to the same path.
    if (settings.damaged)
        moveDamagedSettingsAside(loaded);
    // Only a missing file gets here with an error. Failing to create it does not fail the load:
    // the list is empty and the reason travels in notWritable.
    if (!read.sites.ok()) {
        const Result<void> created = m_file.reset();
        if (!created.ok())
            loaded.notWritable = created.error();
        m_settings->load({}, std::move(settings));
        saveSettings();
        return loaded;
    }
    QList<SiteKey> keys = std::move(read.sites).value();
    // The ids are matched to the keys by position in appendAll(), so neither list may be reordered
    // in between.
    const QList<SiteId> ids = m_settings->load(keys, std::move(settings));
    m_undo.clear();
    m_undoAdded.clear();
    m_undoChanged.clear();
    QStringList utf8Sites;
    qsizetype lastSite = -1;
    for (const qsizetype value : m_file.lastLoadUtf8Values()) {
        // Dividing by 3 turns a value's index into its site's: values 3 and 5 both belong to the
        // site at index 1, whose name is listed once. Only the previous site is compared, so this
        // counts on one site's values standing together. The names are read before the keys are
        // moved into the table.
        if (value / 3 != lastSite && value / 3 < keys.size()) {
            lastSite = value / 3;
            utf8Sites.append(keys.at(lastSite).name);
        }
    }
    m_table->appendAll(std::move(keys), ids);
    saveSettings();
    if (!utf8Sites.isEmpty()) {
        // Once: the file then holds GB18030 alone, and the rows' ids are
        // already matched, so the next start finds the same sites.
        loaded.utf8Sites = std::move(utf8Sites);
        if (const Result<void> saved = save(); !saved)
            loaded.utf8NotRewritten = saved.error();
    }
    loaded.incompleteLastSite = m_file.lastLoadIncomplete();
    return loaded;
}

Result<SiteList::Loaded> SiteList::reload()
{
    // load() appends to what the table holds, so without this the sites would appear twice. If the
    // read then fails, the table stays empty.
    m_table->clear();
    return load();
}

void SiteList::moveDamagedSettingsAside(Loaded& loaded)
{
    // Kept whole under a name of its own, for the operator (or whoever they
    // ask) to read what it held; the new file starts from web.ini.
    const QString path = m_settings->path();
    const QString aside = SiteSettingsStore::brokenName(path, m_clock());
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) == 0) {
        loaded.damagedSettingsMovedTo = QFileInfo(aside).fileName();
        return;
    }
    loaded.damagedSettingsKept = DurableFile::systemError(errno);
    m_settings->keepFileAsItIs(*loaded.damagedSettingsKept);
}

void SiteList::saveSettings()
{
    // Not told: web.ini holds the list, and the next start finds the ids
    // again from its values (an edit or a duplicate may then move one).
    (void)m_settings->save();
}

Result<void> SiteList::addSite(const QString& name, const QString& url, const QString& keyword)
{
    const SiteId id = m_settings->newId();
    const SiteRowRef row = m_table->append(name, url, keyword, id);
    const Result<void> appended = m_file.append({name, url, keyword});
    if (!appended.ok()) {
        // The row's number is looked up from its handle, since remove() works by number.
        m_table->remove(m_table->numberOf(row));
        return appended;
    }
    // The store hears of the site only once the file has taken it, so a failed append leaves no
    // settings for a site that is not in the list.
    m_settings->siteAdded(id, {name, url, keyword});
    saveSettings();
    return {};
}

Result<void> SiteList::addSites(const QList<SiteEntry>& sites)
{
    if (sites.isEmpty())
        return {};
    QList<SiteKey> keys;
    QList<SiteId> ids;
    QStringList values;
    QList<SiteSettingsStore::Entry> entries;
    keys.reserve(sites.size());
    ids.reserve(sites.size());
    values.reserve(sites.size() * 3);
    entries.reserve(sites.size());
    // The lists are filled in one order, so that keys and ids pair up. An id that came with an
    // entry is not used, and the values are laid out as name, address, keyword, the order
    // readSites() splits them in.
    for (const SiteEntry& site : sites) {
        const SiteId id = m_settings->newId();
        keys.append(site.key);
        ids.append(id);
        values << site.key.name << site.key.url << site.key.keyword;
        entries.append({id, site.key, site.settings});
    }
    m_table->appendAll(std::move(keys), ids);
    const Result<void> appended = m_file.append(values);
    if (!appended.ok()) {
        const QSet<SiteId> added(ids.cbegin(), ids.cend());
        (void)m_table->removeIf([&added](const SiteRow& row) { return added.contains(row.id); });
        return appended;
    }
    m_settings->sitesAdded(entries);
    saveSettings();
    // Replaced only after the file has taken the sites, so a failed import leaves the earlier undo
    // as it was.
    m_undo.clear();
    m_undoSettings.clear();
    m_undoChanged.clear();
    m_undoAdded = ids;
    return {};
}

QList<SiteEntry> SiteList::entries() const
{
    QList<SiteEntry> out;
    out.reserve(m_table->count());
    for (int r = 1; r <= m_table->count(); ++r) {
        const SiteRowRef row = m_table->at(r);
        out.append({row->id, {row->name, row->url, row->keyword}, m_settings->settings(row->id)});
    }
    return out;
}

Result<void> SiteList::editSite(const SiteRowRef& row, const QString& name, const QString& url,
                                const QString& keyword)
{
    // A row that is no longer in the table is passed over and counts as success.
    if (!row || m_table->numberOf(row) == 0)
        return {};
    // Copied before the table changes, as these are what the row goes back to when the write
    // fails.
    const QString oldName = row->name;
    const QString oldUrl = row->url;
    const QString oldKeyword = row->keyword;
    m_table->setSettings(row, name, url, keyword);
    const Result<void> saved = save();
    if (!saved.ok()) {
        m_table->setSettings(row, oldName, oldUrl, oldKeyword);
        return saved;
    }
    m_settings->siteEdited(row->id, {name, url, keyword});
    saveSettings();
    return {};
}

Result<void> SiteList::removeChecked()
{
    return removeWhere([](const SiteRow& row) { return row.checked; });
}

Result<void> SiteList::removeRow(const SiteRowRef& row)
{
    if (!row || m_table->numberOf(row) == 0)
        return {};
    const SiteRow* picked = row.get();
    // Compared by address in memory, not by values: two rows may hold the same three values, and
    // only the picked one is to go.
    return removeWhere([picked](const SiteRow& r) { return &r == picked; });
}

Result<void> SiteList::removeWhere(const std::function<bool(const SiteRow&)>& pick)
{
    const QList<SiteTable::Removed> removed = m_table->removeIf(pick);
    const Result<void> outcome = save();
    if (!outcome.ok()) {
        m_table->restore(removed);
        return outcome;
    }
    // A delete that picked no row still writes the file but leaves the earlier undo alone.
    if (!removed.isEmpty()) {
        m_undoAdded.clear();
        m_undoChanged.clear();
        m_undo = removed;
        m_undoSettings.clear();
        QList<SiteId> ids;
        ids.reserve(removed.size());
        for (const SiteTable::Removed& r : removed) {
            ids.append(r.row->id);
            // The options are copied before sitesRemoved() drops them, because undoRemove() has to
            // hand them back.
            m_undoSettings.insert(r.row->id, m_settings->settings(r.row->id));
        }
        m_settings->sitesRemoved(ids);
        saveSettings();
    }
    return outcome;
}

Result<void> SiteList::changeSettings(const QList<SiteId>& ids,
                                      const std::function<void(SiteSettings&)>& change)
{
    QList<std::pair<SiteId, SiteSettings>> before;
    QList<std::pair<SiteId, SiteSettings>> after;
    for (const SiteId id : ids) {
        if (!m_settings->contains(id))
            continue;
        SiteSettings settings = m_settings->settings(id);
        SiteSettings changed = settings;
        change(changed);
        if (changed == settings)
            continue;
        before.append({id, std::move(settings)});
        after.append({id, std::move(changed)});
    }
    // When no site's options differ after the change, nothing is written and the earlier undo
    // stays.
    if (after.isEmpty())
        return {};
    if (Result<void> saved = m_settings->setSettings(after); !saved.ok()) {
        // Back as they were, in memory as on disk.
        (void)m_settings->setSettings(before);
        return saved;
    }
    m_undo.clear();
    m_undoSettings.clear();
    m_undoAdded.clear();
    m_undoChanged = std::move(before);
    return {};
}

Result<void> SiteList::undoRemove()
{
    if (!m_undoChanged.isEmpty()) {
        // The present options are noted first, so that a failed write can be reversed.
        // m_undoChanged is then still filled and the undo can be repeated.
        QList<std::pair<SiteId, SiteSettings>> now;
        for (const auto& [id, settings] : std::as_const(m_undoChanged))
            now.append({id, m_settings->settings(id)});
        if (Result<void> saved = m_settings->setSettings(m_undoChanged); !saved.ok()) {
            (void)m_settings->setSettings(now);
            return saved;
        }
        m_undoChanged.clear();
        return {};
    }
    if (!m_undoAdded.isEmpty()) {
        const QSet<SiteId> added(m_undoAdded.cbegin(), m_undoAdded.cend());
        // Picked by id, so it does not matter where the rows now stand.
        const QList<SiteTable::Removed> removed =
            m_table->removeIf([&added](const SiteRow& row) { return added.contains(row.id); });
        const Result<void> outcome = save();
        if (!outcome.ok()) {
            m_table->restore(removed);
            return outcome;
        }
        // The ids are cleared only after the file was written and the store told; a failed write
        // returns earlier with the undo still in place.
        m_settings->sitesRemoved(m_undoAdded);
        m_undoAdded.clear();
        saveSettings();
        return outcome;
    }
    if (m_undo.isEmpty())
        return {};
    // Taken out of the member first: on failure m_undo is filled again with what removeIf()
    // returns, which describes the rows as they stand in the table at that point.
    const QList<SiteTable::Removed> removed = std::exchange(m_undo, {});
    m_table->restore(removed);
    const Result<void> outcome = save();
    if (!outcome.ok()) {
        // The rows are told apart by address in memory, which counts on restore() putting back the
        // very objects that removed holds.
        const auto isRestored = [&removed](const SiteRow& row) {
            return std::any_of(removed.cbegin(), removed.cend(),
                               [&row](const SiteTable::Removed& r) { return r.row.get() == &row; });
        };
        m_undo = m_table->removeIf(isRestored);
        return outcome;
    }
    // The rows come back with the ids they had before, and their options come from the copies
    // removeWhere() made.
    QList<SiteSettingsStore::Entry> entries;
    for (const SiteTable::Removed& r : removed)
        entries.append({r.row->id,
                        {r.row->name, r.row->url, r.row->keyword},
                        m_undoSettings.value(r.row->id)});
    m_settings->sitesRestored(entries);
    saveSettings();
    return outcome;
}

QStringList SiteList::values() const
{
    // A flat list in table order, three values to a row: two sites give six values, the second
    // site's name at index 3.
    QStringList v;
    v.reserve(m_table->count() * 3);
    for (int r = 1; r <= m_table->count(); ++r) {
        const SiteRowRef row = m_table->at(r);
        v << row->name << row->url << row->keyword;
    }
    return v;
}

Result<void> SiteList::save()
{
    return m_file.save(values());
}
