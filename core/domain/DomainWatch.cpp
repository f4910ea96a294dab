/*
 * Keeps the expiry dates of the sites' registered domains current and sends warnings as those
 * dates approach. pump() is the centre: timers and table changes lead to it, it rebuilds the map
 * from site to domain when that is dirty, sends due warnings and starts a lookup if none is
 * running, whose end schedules the next pump. Sites on the same domain share one record and one
 * lookup. Dates and warnings are kept in the settings file, so setSettingsFile() belongs before
 * start().
 */
#include "domain/DomainWatch.h"

#include "IniFile.h"
#include "domain/DomainLookup.h"
#include "domain/RegisteredDomain.h"
#include "events/SiteEvents.h"
#include "fetch/PageFetcher.h"
#include "sites/SiteTable.h"

#include <QDir>
#include <QSettings>
#include <QUrl>

#include <algorithm>

namespace {
const QString kExpiryGroup = QStringLiteral("DomainExpiry/");
const QString kWarningsGroup = QStringLiteral("DomainWarnings/");

// The registered domain of a site's address, typed with or without its scheme.
QString domainOf(const QString& address)
{
    const QString text = address.trimmed();
    // Without a scheme QUrl would take example.com/a for a path and give no host.
    const QUrl url(text.contains(QStringLiteral("://")) ? text : QStringLiteral("http://") + text);
    const QString host = url.host();
    if (host.isEmpty())
        return {};
    return RegisteredDomain::of(QString::fromLatin1(QUrl::toAce(host)));
}
} // namespace

DomainWatch::DomainWatch(SiteTable* table, SiteEvents* events, QObject* parent)
    : QObject(parent), m_table(table), m_events(events), m_fetcher(new PageFetcher(this)),
      m_clock([] { return QDateTime::currentDateTime(); })
{
    // One thread runs the writes in the order they were queued, so the latest value of a key is
    // the one that stays.
    m_writer.setMaxThreadCount(1);
    // The tick catches what comes due by the passing of time alone, lookups and warnings alike.
    m_tick.setInterval(std::chrono::minutes(5));
    connect(&m_tick, &QTimer::timeout, this, &DomainWatch::pump);
    m_next.setSingleShot(true);
    connect(&m_next, &QTimer::timeout, this, &DomainWatch::pump);
    // A burst of table signals only sets the flag and arms one timer, so the map is rebuilt once
    // for all of them. Before start() only the flag is set.
    const auto changed = [this] {
        m_dirty = true;
        if (m_started)
            schedulePump(std::chrono::milliseconds(0));
    };
    connect(table, &SiteTable::rowsInserted, this, changed);
    connect(table, &SiteTable::rowsRemoved, this, changed);
    connect(table, &SiteTable::reset, this, changed);
    connect(table, &SiteTable::rowsChanged, this, [changed](int, int, SiteTable::Fields fields) {
        if (fields & SiteTable::Field::Settings)
            changed();
    });
}

DomainWatch::~DomainWatch()
{
    // Deleted here, while the fetcher it was given still exists, and not left to the order in
    // which child objects are destroyed.
    delete m_lookup;
    // Writes still queued are finished first, so a date just learnt is not lost.
    m_writer.waitForDone();
}

void DomainWatch::setSettingsFile(const QString& path)
{
    m_settingsFile = path;
    const QSettings settings(path, QSettings::IniFormat);
    m_sources.readSettings(settings);
    for (const QString& key : settings.allKeys()) {
        const QStringList value = settings.value(key).toStringList();
        if (key.startsWith(kExpiryGroup)) {
            Domain domain;
            domain.expiry = QDateTime::fromString(value.value(0), Qt::ISODate);
            domain.checkedAt = QDateTime::fromString(value.value(1), Qt::ISODate);
            // A short or damaged entry gives invalid dates and is dropped; its domain is then
            // asked about afresh.
            if (domain.expiry.isValid() && domain.checkedAt.isValid()) {
                // The next lookup counts from the last check, not from this start, so restarting
                // the program does not ask about every domain again.
                domain.nextAt = domain.checkedAt.addSecs(
                    std::chrono::duration_cast<std::chrono::seconds>(kInterval).count());
                m_domains.insert(key.mid(kExpiryGroup.size()), domain);
            }
        } else if (key.startsWith(kWarningsGroup)) {
            bool idOk = false;
            const SiteId site = key.mid(kWarningsGroup.size()).toLongLong(&idOk);
            const QDateTime expiry = QDateTime::fromString(value.value(0), Qt::ISODate);
            bool markOk = false;
            const int mark = value.value(1).toInt(&markOk);
            if (idOk && site != kNoSite && expiry.isValid() && markOk)
                m_warnings.restore(site, expiry, mark);
        }
    }
}

void DomainWatch::setDataFolder(const QString& folder)
{
    const QString path = QDir(folder).filePath(QString::fromLatin1(RdapBootstrap::kFileName));
    if (!QFile::exists(path))
        return;
    Result<RdapBootstrap> list = RdapBootstrap::fromFile(path);
    if (!list) {
        qWarning("domain expiry: %s not read, the built-in list serves: %s", qUtf8Printable(path),
                 qUtf8Printable(list.error().text));
        return;
    }
    // The new list replaces the whole source object, so the operator's own entries have to be read
    // into it again or they would be lost.
    DomainSources sources(std::move(list).value());
    if (!m_settingsFile.isEmpty())
        sources.readSettings(QSettings(m_settingsFile, QSettings::IniFormat));
    m_sources = std::move(sources);
}

void DomainWatch::start()
{
    if (m_started)
        return;
    m_started = true;
    m_tick.start();
    pump();
}

void DomainWatch::schedulePump(std::chrono::milliseconds after)
{
    // The earlier time wins: a pump due in 1 s is not put off by a request for 5 s, while one due
    // in 5 s is brought forward by a request for 1 s.
    if (!m_next.isActive() || m_next.remainingTimeAsDuration() > after)
        m_next.start(after);
}

void DomainWatch::rebuild()
{
    m_dirty = false;
    QHash<SiteId, QString> sites;
    for (int r = 1; r <= m_table->count(); ++r) {
        const SiteRowRef row = m_table->at(r);
        if (row->id == kNoSite)
            continue;
        const QString domain = domainOf(row->url);
        if (domain.isEmpty() ||
            m_sources.sourceFor(domain).kind == DomainSources::Source::Kind::None)
            continue;
        sites.insert(row->id, domain);
    }
    // m_siteDomain is still the old map here. On the first rebuild it is empty, so warnings
    // restored from the settings file are not forgotten.
    for (auto it = m_siteDomain.cbegin(); it != m_siteDomain.cend(); ++it) {
        if (sites.value(it.key()) == it.value())
            continue;
        // The site's address left its domain: what was told of it no longer holds.
        m_warnings.forget(it.key());
        // A site that still has a row but no domain to ask about is reported with an empty domain
        // and no dates; a removed row needs no report.
        if (!sites.contains(it.key()) && m_table->rowById(it.key()))
            emit m_events->domainExpiryKnown(DomainExpiry{it.key(), QString(), {}, {}});
    }
    const QHash<SiteId, QString> before = std::exchange(m_siteDomain, sites);
    const QDateTime at = now();
    for (auto it = m_siteDomain.cbegin(); it != m_siteDomain.cend(); ++it) {
        Domain& domain = m_domains[it.value()];
        // A domain without a record is due at once; one with a restored or earlier record keeps
        // its turn.
        if (!domain.nextAt.isValid())
            domain.nextAt = at;
        // Only sites new to their domain are told, or each table change would repeat every known
        // date.
        if (before.value(it.key()) != it.value())
            tellKnown(it.key(), it.value());
    }
}

void DomainWatch::tellKnown(SiteId site, const QString& name)
{
    const Domain domain = m_domains.value(name);
    if (domain.expiry.isValid())
        emit m_events->domainExpiryKnown(DomainExpiry{site, name, domain.expiry, domain.checkedAt});
}

void DomainWatch::pump()
{
    if (!m_started)
        return;
    if (m_dirty)
        rebuild();
    // Warnings come due as time passes, so they are sent even while a lookup is running.
    warnSites();
    if (m_lookup)
        return;
    const QDateTime at = now();
    QString due;
    QDateTime dueAt;
    // The set folds sites sharing a domain into one name; of the domains due, the one that has
    // waited longest goes first.
    QSet<QString> watched(m_siteDomain.cbegin(), m_siteDomain.cend());
    for (const QString& name : watched) {
        const Domain& domain = m_domains[name];
        if (domain.nextAt <= at && (due.isEmpty() || domain.nextAt < dueAt)) {
            due = name;
            dueAt = domain.nextAt;
        }
    }
    if (due.isEmpty())
        return;
    m_lookingUp = due;
    m_lookup = new DomainLookup(m_fetcher, this);
    connect(m_lookup, &DomainLookup::finished, this,
            [this, due](const Result<QDateTime>& expiry) { lookedUp(due, expiry); });
    m_lookup->start(due, m_sources.sourceFor(due), m_timeout);
}

void DomainWatch::lookedUp(const QString& name, const Result<QDateTime>& expiry)
{
    // Deletion is deferred because the lookup is still emitting the signal that led here.
    m_lookup->deleteLater();
    m_lookup = nullptr;
    m_lookingUp.clear();
    const QDateTime at = now();
    Domain& domain = m_domains[name];
    if (expiry) {
        domain.expiry = *expiry;
        domain.checkedAt = at;
        domain.failures = 0;
        domain.nextAt =
            at.addSecs(std::chrono::duration_cast<std::chrono::seconds>(kInterval).count());
        write(kExpiryGroup + name,
              {domain.expiry.toUTC().toString(Qt::ISODate), at.toUTC().toString(Qt::ISODate)});
        for (auto it = m_siteDomain.cbegin(); it != m_siteDomain.cend(); ++it) {
            if (it.value() == name)
                tellKnown(it.key(), name);
        }
        warnSites();
        emit lookupFinished(name, true, QString());
    } else {
        // Asked again after 10 minutes, 20, 40, ... and at least once a day;
        // the date known before stays until a lookup finds another.
        const qint64 first = std::chrono::duration_cast<std::chrono::seconds>(kFirstRetry).count();
        const qint64 most = std::chrono::duration_cast<std::chrono::seconds>(kInterval).count();
        // With a first pause of 600 s, 0, 1 and 2 earlier failures give 600, 1200 and 2400 s, up
        // to kInterval. The shift stops at 10, so a long run of failures cannot overflow it.
        const qint64 pause = std::min(most, first << std::min(domain.failures, 10));
        ++domain.failures;
        domain.nextAt = at.addSecs(pause);
        qWarning("domain expiry: %s: %s", qUtf8Printable(name),
                 qUtf8Printable(expiry.error().text));
        emit lookupFinished(name, false, expiry.error().text);
    }
    // After success or failure alike, the next due domain waits for m_spacing and not for the
    // five-minute tick.
    schedulePump(m_spacing);
}

void DomainWatch::warnSites()
{
    for (auto it = m_siteDomain.cbegin(); it != m_siteDomain.cend(); ++it) {
        const QDateTime expiry = m_domains.value(it.value()).expiry;
        if (expiry.isValid())
            warn(it.key(), it.value(), expiry);
    }
}

void DomainWatch::warn(SiteId site, const QString& domain, const QDateTime& expiry)
{
    const QDateTime at = now();
    // Every pump comes through here, so it is m_warnings that decides whether a warning is still
    // to be sent; 0 means none is due.
    const int mark = m_warnings.dueWarning(site, expiry, at);
    if (mark == 0)
        return;
    DomainExpiring warning;
    warning.site = site;
    warning.at = at;
    warning.domain = domain;
    warning.mark = mark;
    warning.daysLeft = CertificateWarnings::daysLeft(expiry, at);
    warning.expiry = expiry;
    // The mark is stored with the expiry it was given for, so that setSettingsFile() can hand both
    // back to m_warnings after a restart.
    write(kWarningsGroup + QString::number(site),
          {expiry.toUTC().toString(Qt::ISODate), QString::number(mark)});
    emit m_events->domainExpiring(warning);
}

void DomainWatch::write(const QString& key, const QStringList& value)
{
    // Without a settings file, dates and warnings live in memory only.
    if (m_settingsFile.isEmpty())
        return;
    // The settings file is synced to disk: never on the window's thread.
    m_writer.start([path = m_settingsFile, key, value] {
        // Works on copies of the path, key and value, so the writer thread never touches this
        // object. A failed write is logged and not retried.
        const Result<void> written =
            IniFile::update(path, [&](QSettings& settings) { settings.setValue(key, value); });
        if (!written)
            qWarning("domain expiry: cannot write %s: %s", qUtf8Printable(path),
                     qUtf8Printable(written.error().text));
    });
}
