#include "monitor/TamperArchive.h"

#include "DurableFile.h"
#include "sites/SiteTable.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <optional>

using namespace Qt::StringLiterals;

namespace {
constexpr int kFormat = 1;
const QString kMetaFile = u"meta.json"_s;
// Far more than any meta file we write: a larger one is not ours.
constexpr qint64 kMaxMetaBytes = 64 * 1024;
// The fetcher takes no larger page.
constexpr qint64 kMaxPageBytes = 64 * 1024 * 1024;

// The pages of a site's evidence, in the order they are written: the
// baseline, the first and latest pages that differed, and what a search
// engine's spider and a visitor from a search result were shown.
const QString kSlots[] = {u"baseline"_s, u"first"_s, u"latest"_s, u"spider"_s, u"visitor"_s};
constexpr int kSlotCount = 5;
enum Slot
{
    Baseline,
    First,
    Latest,
    Spider,
    Visitor,
};

// A page to write: its bytes as fetched with the encoding they were read in,
// or, for a page known only as text, that text.
struct PageOut
{
    QByteArray bytes;
    QByteArray encoding;
    QString text;
    bool isText = false;
    QDateTime time;
};

// What one slot of a save does.
struct SlotOut
{
    enum class Kind
    {
        Keep, // as the files already hold it
        None, // no such page (any longer)
        Write,
    };
    Kind kind = Kind::None;
    PageOut page;
};

struct SaveJob
{
    QString dir;
    bool tampered = false;
    SlotOut pages[kSlotCount];
};

// A site's evidence as read back.
struct Restored
{
    SiteId id = kNoSite;
    bool tampered = false;
    Page pages[kSlotCount];
    QDateTime times[kSlotCount];
    bool present[kSlotCount] = {};
};

PageOut pageOut(const Page& page, const QDateTime& time)
{
    PageOut out;
    out.encoding = page.encoding();
    out.isText = out.encoding.isEmpty();
    if (out.isText)
        out.text = page.text();
    else
        out.bytes = page.bytes();
    out.time = time;
    return out;
}

bool writeWhole(const QString& path, const QByteArray& bytes)
{
    const Result<void> written = DurableFile::write(path, bytes);
    if (!written) {
        qWarning("tamper evidence: cannot write %s: %s", qUtf8Printable(path),
                 qUtf8Printable(written.error().text));
        return false;
    }
    return true;
}

std::optional<QByteArray> readAll(const QString& path, qint64 limit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > limit)
        return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

QString hashOf(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QJsonObject readMeta(const QString& dir)
{
    const std::optional<QByteArray> bytes = readAll(QDir(dir).filePath(kMetaFile), kMaxMetaBytes);
    if (!bytes)
        return {};
    return QJsonDocument::fromJson(*bytes).object();
}

// Pages are named by their contents, so the meta file, written last, never
// names a page that is not there yet; pages no longer named go afterwards.
void runSave(const SaveJob& job)
{
    if (!QDir().mkpath(job.dir)) {
        qWarning("tamper evidence: cannot create %s", qUtf8Printable(job.dir));
        return;
    }
    QDir dir(job.dir);
    const QJsonObject before = readMeta(job.dir).value(u"pages"_s).toObject();
    QJsonObject pages;
    QSet<QString> named;
    for (int s = 0; s < kSlotCount; ++s) {
        const SlotOut& slot = job.pages[s];
        QJsonObject entry;
        if (slot.kind == SlotOut::Kind::None)
            continue;
        if (slot.kind == SlotOut::Kind::Keep) {
            entry = before.value(kSlots[s]).toObject();
            if (entry.isEmpty())
                continue;
        } else {
            const QByteArray bytes = slot.page.isText ? slot.page.text.toUtf8() : slot.page.bytes;
            const QString hash = hashOf(bytes);
            const QString file = hash.left(32) + u".page"_s;
            if (!dir.exists(file) && !writeWhole(dir.filePath(file), bytes))
                return;
            entry = {
                {u"file"_s, file},
                {u"sha256"_s, hash},
                {u"size"_s, bytes.size()},
                {u"time"_s, slot.page.time.toMSecsSinceEpoch()},
                {u"encoding"_s, QString::fromLatin1(slot.page.encoding)},
                {u"text"_s, slot.page.isText},
            };
        }
        named.insert(entry.value(u"file"_s).toString());
        pages.insert(kSlots[s], entry);
    }
    const QJsonObject meta = {
        {u"format"_s, kFormat},
        {u"state"_s, job.tampered ? u"tampered"_s : u"armed"_s},
        {u"pages"_s, pages},
    };
    if (!writeWhole(dir.filePath(kMetaFile), QJsonDocument(meta).toJson(QJsonDocument::Indented)))
        return;
    // The suffix is tested here rather than by a name filter, which would
    // compile a regular expression (and load its engine) for every save.
    const QStringList files = dir.entryList(QDir::Files);
    for (const QString& file : files) {
        if (file.endsWith(u".page"_s) && !named.contains(file))
            dir.remove(file);
    }
}

void runRemove(const QString& path)
{
    QDir dir(path);
    if (dir.exists() && !dir.removeRecursively())
        qWarning("tamper evidence: cannot remove %s", qUtf8Printable(path));
}

std::optional<Restored> readSite(SiteId id, const QString& path)
{
    const QJsonObject meta = readMeta(path);
    if (meta.value(u"format"_s).toInt() != kFormat)
        return std::nullopt;
    Restored r;
    r.id = id;
    const QString state = meta.value(u"state"_s).toString();
    if (state == u"tampered"_s)
        r.tampered = true;
    else if (state != u"armed"_s)
        return std::nullopt;
    const QJsonObject pages = meta.value(u"pages"_s).toObject();
    const QDir dir(path);
    for (int s = 0; s < kSlotCount; ++s) {
        if (!pages.contains(kSlots[s]))
            continue;
        const QJsonObject entry = pages.value(kSlots[s]).toObject();
        const QString file = entry.value(u"file"_s).toString();
        // A name of our own making only: never a path out of the folder.
        if (file.isEmpty() || file.contains(u'/') || file.startsWith(u'.'))
            return std::nullopt;
        const std::optional<QByteArray> bytes = readAll(dir.filePath(file), kMaxPageBytes);
        if (!bytes || hashOf(*bytes) != entry.value(u"sha256"_s).toString())
            return std::nullopt;
        const QJsonValue time = entry.value(u"time"_s);
        if (!time.isDouble())
            return std::nullopt;
        r.times[s] = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(time.toDouble()));
        if (entry.value(u"text"_s).toBool()) {
            r.pages[s] = Page::fromText(QString::fromUtf8(*bytes));
        } else {
            const QByteArray encoding = entry.value(u"encoding"_s).toString().toLatin1();
            // Read in the encoding chosen when it was fetched.
            r.pages[s] = Page::fromBody(*bytes, "text/html; charset=" + encoding);
        }
        r.present[s] = true;
    }
    // A baseline; the first and latest changed pages together or neither, and
    // so the two views; and a change found only with something that changed.
    if (!r.present[Baseline] || r.present[First] != r.present[Latest] ||
        r.present[Spider] != r.present[Visitor] ||
        (r.tampered && !r.present[First] && !r.present[Spider]))
        return std::nullopt;
    return r;
}
} // namespace

TamperArchive::TamperArchive(SiteTable* table, const QString& siteFolder, QObject* parent)
    : QObject(parent), m_table(table),
      m_folder(QDir(siteFolder).filePath(QString::fromLatin1(kFolderName)))
{
    // One thread, so that a site's files change in the order its row did.
    m_writer.setMaxThreadCount(1);
    connect(table, &SiteTable::rowsChanged, this,
            [this](int first, int last, SiteTable::Fields fields) {
                if (fields & SiteTable::Field::Tamper)
                    rowsChanged(first, last);
            });
    // Rows put back after a failed removal come back with their evidence.
    connect(table, &SiteTable::rowsInserted, this,
            [this](int first, int last) { rowsChanged(first, last); });
    connect(table, &SiteTable::rowsRemoved, this, &TamperArchive::sweepRemoved);
    connect(table, &SiteTable::reset, this, &TamperArchive::sweepRemoved);
}

TamperArchive::~TamperArchive()
{
    m_writer.waitForDone();
}

QString TamperArchive::siteFolder(SiteId id) const
{
    return QDir(m_folder).filePath(QString::number(id));
}

void TamperArchive::waitForWrites()
{
    m_writer.waitForDone();
}

void TamperArchive::restore()
{
    if (m_restoring || m_restored)
        return;
    m_restoring = true;
    QList<SiteId> sites;
    sites.reserve(m_table->count());
    for (int r = 1; r <= m_table->count(); ++r) {
        const SiteId id = m_table->at(r)->id;
        if (id > kNoSite)
            sites.append(id);
    }
    m_writer.start([this, sites] {
        // The folder is listed once: few sites of a long list have evidence,
        // and a look for each one's folder kept a core busy through the
        // first paint of a window that lists thousands of sites.
        QSet<SiteId> kept;
        for (const QString& name :
             QDir(m_folder).entryList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot)) {
            bool number = false;
            const SiteId id = name.toLongLong(&number);
            if (number && name == QString::number(id))
                kept.insert(id);
        }
        QList<Restored> found;
        QList<SiteId> unreadable;
        for (const SiteId id : sites) {
            if (!kept.contains(id))
                continue;
            const QString path = siteFolder(id);
            std::optional<Restored> r = readSite(id, path);
            if (r) {
                found.append(std::move(*r));
                continue;
            }
            unreadable.append(id);
            qWarning("tamper evidence: %s cannot be read back; the site's tamper check stays off",
                     qUtf8Printable(path));
        }
        QMetaObject::invokeMethod(
            this,
            [this, found, unreadable] {
                m_unreadable = QSet<SiteId>(unreadable.cbegin(), unreadable.cend());
                QHash<SiteId, SiteRowRef> rows;
                for (int r = 1; r <= m_table->count(); ++r)
                    rows.insert(m_table->at(r)->id, m_table->at(r));
                int restoredSites = 0;
                for (const Restored& r : found) {
                    const SiteRowRef row = rows.value(r.id);
                    // Switched on again meanwhile: the new baseline holds.
                    if (!row || row->tamper != TamperState::Off)
                        continue;
                    TamperEvidence evidence(r.pages[Baseline], r.times[Baseline]);
                    if (r.present[First]) {
                        evidence.recordDifferent(r.pages[First], r.times[First]);
                        evidence.recordDifferent(r.pages[Latest], r.times[Latest]);
                    }
                    if (r.present[Spider])
                        evidence.recordSearchEngineViews(r.pages[Spider], r.pages[Visitor],
                                                         r.times[Spider]);
                    m_written.insert(r.id, writtenOf(r.tampered, evidence));
                    m_table->restoreTamper(row, evidence, r.tampered);
                    ++restoredSites;
                }
                m_restoring = false;
                m_restored = true;
                // What changed while the files were read.
                if (m_table->count() > 0)
                    rowsChanged(1, m_table->count());
                emit restored(restoredSites);
            },
            Qt::QueuedConnection);
    });
}

void TamperArchive::rowsChanged(int first, int last)
{
    if (!m_restored)
        return;
    for (int r = first; r <= last; ++r) {
        if (const SiteRowRef row = m_table->at(r))
            save(*row);
    }
}

void TamperArchive::save(const SiteRow& row)
{
    const SiteId id = row.id;
    if (id <= kNoSite)
        return;
    if (row.tamper == TamperState::Off) {
        // Switching on again takes a new baseline: the old one is of no more
        // use. Files that could not be read back stay until their site goes.
        if (m_written.contains(id))
            forget(id);
        return;
    }
    const TamperEvidence& ev = row.evidence;
    const Written now = writtenOf(row.tamper == TamperState::Tampered, ev);
    const auto it = m_written.constFind(id);
    const bool known = it != m_written.constEnd();
    const bool newBaseline = !known || it->baselineId != now.baselineId;
    const bool newFirst = newBaseline || it->changeId != now.changeId;
    const bool newLatest = newFirst || it->latestId != now.latestId;
    const bool newViews = newBaseline || it->viewsId != now.viewsId;
    if (!newLatest && !newViews && it->tampered == now.tampered)
        return;
    SaveJob job;
    job.dir = siteFolder(id);
    job.tampered = now.tampered;
    const auto slot = [](bool renew, bool exists, const Page& page, const QDateTime& time) {
        SlotOut out;
        if (!exists)
            return out;
        out.kind = renew ? SlotOut::Kind::Write : SlotOut::Kind::Keep;
        if (renew)
            out.page = pageOut(page, time);
        return out;
    };
    job.pages[Baseline] = slot(newBaseline, true, ev.baseline(), ev.baselineTime());
    job.pages[First] = slot(newFirst, ev.pageChanged(), ev.firstChanged(), ev.firstChangedTime());
    job.pages[Latest] = slot(newLatest, ev.pageChanged(), ev.latest(), ev.latestTime());
    const bool views = ev.hasSearchEngineViews();
    job.pages[Spider] = slot(newViews, views, ev.spiderView(), ev.searchEngineViewsTime());
    job.pages[Visitor] = slot(newViews, views, ev.searchVisitorView(), ev.searchEngineViewsTime());
    m_written.insert(id, now);
    m_writer.start([job] { runSave(job); });
}

TamperArchive::Written TamperArchive::writtenOf(bool tampered, const TamperEvidence& evidence)
{
    return {tampered, evidence.baselineId(), evidence.changeId(), evidence.latestId(),
            evidence.viewsId()};
}

void TamperArchive::forget(SiteId id)
{
    if (!m_written.remove(id) && !m_unreadable.remove(id))
        return;
    const QString path = siteFolder(id);
    m_writer.start([path] { runRemove(path); });
}

void TamperArchive::sweepRemoved()
{
    if (!m_restored || (m_written.isEmpty() && m_unreadable.isEmpty()))
        return;
    QSet<SiteId> present;
    for (int r = 1; r <= m_table->count(); ++r)
        present.insert(m_table->at(r)->id);
    QList<SiteId> known = m_written.keys();
    known += m_unreadable.values();
    for (SiteId id : known) {
        if (!present.contains(id))
            forget(id);
    }
}
