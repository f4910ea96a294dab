#include "sites/SiteSettingsStore.h"

#include "DurableFile.h"
#include "sites/StoredFileText.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {
// A JSON string as QJsonDocument writes one: UTF-8, with quotes,
// backslashes and control characters escaped.
void appendJsonString(QByteArray& out, const QString& text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    const QByteArray utf8 = text.toUtf8();
    const bool plain = std::none_of(utf8.cbegin(), utf8.cend(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\';
    });
    if (plain) {
        out += utf8;
        out += '"';
        return;
    }
    for (const char c : utf8) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                out += "\\u00";
                out += kHex[(c >> 4) & 0xf];
                out += kHex[c & 0xf];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}
} // namespace

SiteSettingsStore::SiteSettingsStore(QString path, QObject* parent)
    : QObject(parent), m_path(std::move(path))
{
}

QList<SiteId> SiteSettingsStore::match(const QList<Entry>& stored, const QList<SiteKey>& rows)
{
    QList<SiteId> ids(rows.size(), kNoSite);
    // Mostly the file lists the rows as web.ini does: then each row takes
    // the entry in its own place, which is what the first rule below would
    // give, without a table of thousands of texts.
    if (stored.size() >= rows.size()) {
        qsizetype r = 0;
        while (r < rows.size() && stored.at(r).key == rows.at(r))
            ++r;
        if (r == rows.size()) {
            for (r = 0; r < rows.size(); ++r)
                ids[r] = stored.at(r).id;
            return ids;
        }
    }
    QList<bool> taken(stored.size(), false);
    // What each rule compares, as one text: all three values, then the
    // address and keyword, the address, the name.
    using KeyOf = QString (*)(const SiteKey&);
    const KeyOf rules[] = {
        [](const SiteKey& k) { return k.name + QChar(0) + k.url + QChar(0) + k.keyword; },
        [](const SiteKey& k) { return k.url + QChar(0) + k.keyword; },
        [](const SiteKey& k) { return k.url; },
        [](const SiteKey& k) { return k.name; },
    };
    // Each rule runs over all rows before the next, looser one: a row edited
    // by hand never takes the entry of a row that still matches exactly.
    for (const KeyOf keyOf : rules) {
        // The entries left, by the rule's text, in their stored order and
        // used up from the front: a list of thousands of sites of one
        // address is matched in one go, not in rows times entries.
        QHash<QString, QList<qsizetype>> left;
        for (qsizetype e = 0; e < stored.size(); ++e) {
            if (!taken.at(e))
                left[keyOf(stored.at(e).key)].append(e);
        }
        QHash<QString, qsizetype> used;
        for (qsizetype r = 0; r < rows.size(); ++r) {
            if (ids.at(r) != kNoSite)
                continue;
            const QString key = keyOf(rows.at(r));
            const auto entries = left.constFind(key);
            if (entries == left.constEnd())
                continue;
            qsizetype& next = used[key];
            if (next >= entries->size())
                continue;
            const qsizetype e = entries->at(next++);
            taken[e] = true;
            ids[r] = stored.at(e).id;
        }
    }
    return ids;
}

SiteSettingsStore::Stored SiteSettingsStore::read(const QString& path)
{
    Stored stored;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        stored.damaged = file.exists();
        return stored;
    }
    std::optional<StoredFileText> text = StoredFileText::read(file);
    // A file we cannot read as ours is one we start over from; the sites
    // keep their places in web.ini and get fresh ids.
    if (!text || text->version != kVersion) {
        stored.damaged = true;
        return stored;
    }
    stored.wellFormed = true;
    stored.groups = std::move(text->groups);
    QSet<SiteId> seen;
    seen.reserve(text->retired.size() + text->sites.size());
    stored.retired.reserve(text->retired.size());
    const auto valid = [](SiteId id) { return id > 0 && id <= kMaxSiteId; };
    for (const SiteId id : text->retired) {
        if (valid(id)) {
            stored.retired.insert(id);
            seen.insert(id);
        }
    }
    SiteId highest = 0;
    // The list is taken as read, the entries the rules leave out closed up.
    stored.entries = std::move(text->sites);
    qsizetype kept = 0;
    for (qsizetype i = 0; i < stored.entries.size(); ++i) {
        Entry& e = stored.entries[i];
        if (!valid(e.id) || seen.contains(e.id)) {
            stored.wellFormed = false;
            continue; // never two sites one id
        }
        seen.insert(e.id);
        highest = std::max(highest, e.id);
        if (kept != i)
            stored.entries[kept] = std::move(e);
        ++kept;
    }
    stored.entries.resize(kept);
    for (SiteId id : std::as_const(stored.retired))
        highest = std::max(highest, id);
    // Every id given is in the file, live or retired, so the one after the
    // highest is never one given before; a written next id beyond the range
    // is not taken.
    const SiteId written = text->nextId;
    stored.nextId = written > highest + 1 && written <= kMaxSiteId + 1 ? written : highest + 1;
    stored.wellFormed = stored.wellFormed && stored.nextId == written;
    return stored;
}

QString SiteSettingsStore::brokenName(const QString& path, const QDateTime& now)
{
    const QString stamp = now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString name = QStringLiteral("%1.broken-%2").arg(path, stamp);
    for (int n = 2; QFileInfo::exists(name); ++n)
        name = QStringLiteral("%1.broken-%2-%3").arg(path, stamp).arg(n);
    return name;
}

QList<SiteId> SiteSettingsStore::load(const QList<SiteKey>& rows)
{
    return load(rows, read(m_path));
}

QList<SiteId> SiteSettingsStore::load(const QList<SiteKey>& rows, Stored stored)
{
    m_entries.clear();
    m_index.clear();
    m_retired = std::move(stored.retired);
    m_groups = std::move(stored.groups);
    m_nextId = stored.nextId;
    QList<Entry> entries = std::move(stored.entries);
    // Whether the file already says what the store now holds: then a start
    // does not write it again (at thousands of sites, making its text
    // costs more than reading it).
    bool asWritten = stored.wellFormed && entries.size() == rows.size();

    const QList<SiteId> matched = match(entries, rows);
    bool inPlace = entries.size() == rows.size();
    for (qsizetype r = 0; inPlace && r < rows.size(); ++r)
        inPlace = matched.at(r) == entries.at(r).id;
    if (inPlace) {
        // Every row kept the entry in its own place, as at most starts: the
        // entries are taken as they are, the keys shared with the rows.
        for (qsizetype r = 0; r < rows.size(); ++r) {
            Entry& e = entries[r];
            asWritten = asWritten && e.key == rows.at(r);
            e.key = rows.at(r);
        }
        m_entries = std::move(entries);
        m_dirty = !asWritten;
        return matched;
    }
    // Where an id's entry is, made only when some row did not keep its place.
    QHash<SiteId, qsizetype> storedAt;
    const auto entryOf = [&](qsizetype r) -> const Entry& {
        if (r < entries.size() && entries.at(r).id == matched.at(r))
            return entries.at(r);
        if (storedAt.isEmpty()) {
            for (qsizetype e = 0; e < entries.size(); ++e)
                storedAt.insert(entries.at(e).id, e);
        }
        return entries.at(storedAt.value(matched.at(r)));
    };
    QList<SiteId> ids;
    ids.reserve(rows.size());
    m_entries.reserve(rows.size());
    for (qsizetype r = 0; r < rows.size(); ++r) {
        asWritten =
            asWritten && matched.at(r) == entries.at(r).id && entries.at(r).key == rows.at(r);
        Entry e;
        if (matched.at(r) != kNoSite)
            e = entryOf(r);
        else
            e.id = newId();
        // The entry follows the row as it reads now, so that the next start
        // matches it exactly.
        e.key = rows.at(r);
        ids.append(e.id);
        m_entries.append(std::move(e));
    }
    // Each entry went to one row at most: when every row has one and there
    // are as many entries as rows, none is left over.
    if (entries.size() != rows.size() || matched.contains(kNoSite)) {
        const QSet<SiteId> kept(matched.cbegin(), matched.cend());
        for (const Entry& e : entries) {
            if (!kept.contains(e.id))
                m_retired.insert(e.id);
        }
    }
    m_dirty = !asWritten;
    return ids;
}

SiteId SiteSettingsStore::newId()
{
    m_dirty = true;
    return m_nextId++;
}

qsizetype SiteSettingsStore::indexOf(SiteId id) const
{
    // Made again after entries come or go: each of thousands of sites asks.
    if (m_index.size() != m_entries.size()) {
        m_index.clear();
        m_index.reserve(m_entries.size());
        for (qsizetype i = 0; i < m_entries.size(); ++i)
            m_index.insert(m_entries.at(i).id, i);
    }
    return m_index.value(id, -1);
}

void SiteSettingsStore::siteAdded(SiteId id, const SiteKey& key)
{
    if (id == kNoSite || indexOf(id) >= 0 || m_retired.contains(id))
        return;
    m_nextId = std::max(m_nextId, id + 1);
    m_entries.append({id, key, {}});
    m_index.clear();
    m_dirty = true;
}

void SiteSettingsStore::siteEdited(SiteId id, const SiteKey& key)
{
    const qsizetype i = indexOf(id);
    if (i >= 0) {
        m_entries[i].key = key;
        m_dirty = true;
    }
}

void SiteSettingsStore::sitesRemoved(const QList<SiteId>& ids)
{
    const QSet<SiteId> gone(ids.cbegin(), ids.cend());
    QList<SiteId> removed;
    m_index.clear();
    m_dirty = true;
    m_entries.removeIf([&](const Entry& e) {
        if (!gone.contains(e.id))
            return false;
        removed.append(e.id);
        return true;
    });
    for (SiteId id : ids) {
        if (id != kNoSite)
            m_retired.insert(id);
    }
    // Whoever keeps a site's options learns that they are gone.
    for (SiteId id : std::as_const(removed))
        emit settingsChanged(id);
}

void SiteSettingsStore::sitesRestored(const QList<Entry>& entries)
{
    for (const Entry& e : entries) {
        if (e.id == kNoSite || indexOf(e.id) >= 0)
            continue;
        m_retired.remove(e.id);
        m_entries.append(e);
        m_index.clear();
        m_dirty = true;
        emit settingsChanged(e.id);
    }
}

void SiteSettingsStore::sitesAdded(const QList<Entry>& entries)
{
    // Thousands at once: the index is made again once, not per site.
    m_entries.reserve(m_entries.size() + entries.size());
    for (const Entry& e : entries) {
        if (e.id == kNoSite || m_retired.contains(e.id))
            continue;
        m_nextId = std::max(m_nextId, e.id + 1);
        m_entries.append(e);
    }
    m_index.clear();
    m_dirty = true;
    for (const Entry& e : entries) {
        if (!e.settings.toJson().isEmpty())
            emit settingsChanged(e.id);
    }
}

bool SiteSettingsStore::contains(SiteId id) const
{
    return indexOf(id) >= 0;
}

SiteSettings SiteSettingsStore::settings(SiteId id) const
{
    const qsizetype i = indexOf(id);
    return i >= 0 ? m_entries.at(i).settings : SiteSettings{};
}

Result<void> SiteSettingsStore::setSettings(SiteId id, const SiteSettings& settings)
{
    const qsizetype i = indexOf(id);
    if (i < 0)
        return {};
    if (!(m_entries.at(i).settings == settings)) {
        m_entries[i].settings = settings;
        m_dirty = true;
        emit settingsChanged(id);
    }
    return save();
}

Result<void> SiteSettingsStore::setSettings(const QList<std::pair<SiteId, SiteSettings>>& changes)
{
    QList<SiteId> changed;
    for (const auto& [id, settings] : changes) {
        const qsizetype i = indexOf(id);
        if (i < 0 || m_entries.at(i).settings == settings)
            continue;
        m_entries[i].settings = settings;
        changed.append(id);
    }
    m_dirty = m_dirty || !changed.isEmpty();
    for (SiteId id : std::as_const(changed))
        emit settingsChanged(id);
    return save();
}

void SiteSettingsStore::setGroups(const QList<SiteGroup>& groups)
{
    if (groups == m_groups)
        return;
    m_groups = groups;
    m_dirty = true;
}

QByteArray SiteSettingsStore::serialize() const
{
    // The text QJsonDocument's indented form gives, written straight out: at
    // thousands of sites, building the document first took tens of
    // milliseconds of the window's thread at every delete.
    QByteArray out;
    out.reserve(64 + m_entries.size() * 200 + m_retired.size() * 16);
    out += "{\n";
    if (!m_groups.isEmpty()) {
        // A file without groups reads as it did before there were any.
        QJsonArray groups;
        for (const SiteGroup& g : m_groups)
            groups.append(g.toJson());
        QByteArray text = QJsonDocument(groups).toJson(QJsonDocument::Indented);
        text.chop(1);
        text.replace("\n", "\n    ");
        out += "    \"groups\": ";
        out += text;
        out += ",\n";
    }
    out += "    \"nextId\": ";
    out += QByteArray::number(m_nextId);
    out += ",\n    \"retired\": [\n";
    QList<SiteId> retired(m_retired.cbegin(), m_retired.cend());
    std::sort(retired.begin(), retired.end());
    for (qsizetype i = 0; i < retired.size(); ++i) {
        out += "        ";
        out += QByteArray::number(retired.at(i));
        out += i + 1 < retired.size() ? ",\n" : "\n";
    }
    out += "    ],\n    \"sites\": [\n";
    const SiteSettings defaults;
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const Entry& e = m_entries.at(i);
        out += "        {\n            \"id\": ";
        out += QByteArray::number(e.id);
        out += ",\n            \"keyword\": ";
        appendJsonString(out, e.key.keyword);
        out += ",\n            \"name\": ";
        appendJsonString(out, e.key.name);
        out += ",\n            \"settings\": ";
        if (e.settings == defaults) {
            out += "{\n            }";
        } else {
            // Nested one level deeper than a document of its own.
            QByteArray settings =
                QJsonDocument(e.settings.toJson()).toJson(QJsonDocument::Indented);
            settings.chop(1); // its closing line's end
            settings.replace("\n", "\n            ");
            out += settings;
        }
        out += ",\n            \"url\": ";
        appendJsonString(out, e.key.url);
        out += i + 1 < m_entries.size() ? "\n        },\n" : "\n        }\n";
    }
    out += "    ],\n    \"version\": ";
    out += QByteArray::number(kVersion);
    out += "\n}\n";
    return out;
}

Result<void> SiteSettingsStore::save()
{
    if (!m_dirty)
        return {};
    if (m_keptBecause)
        return *m_keptBecause;
    const QByteArray bytes = serialize();
    if (Result<void> written = DurableFile::write(m_path, bytes); !written)
        return written;
    m_dirty = false;
    return {};
}
