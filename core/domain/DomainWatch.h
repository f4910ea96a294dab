#pragma once

#include "domain/DomainSources.h"
#include "events/CheckEvents.h"
#include "fetch/CertificateWarnings.h"
#include "sites/SiteId.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QThreadPool>
#include <QTimer>

#include <chrono>
#include <functional>

class DomainLookup;
class PageFetcher;
class SiteEvents;
class SiteTable;

// The owner of the domains' expiry dates. It follows the site table, takes
// each site's registered domain (RegisteredDomain) and asks its registry
// (DomainSources) once a day, one domain at a time however many sites share
// it, a pause between two questions. A question that fails is asked again
// after a pause that doubles up to a day, and never touches the site's own
// checks. Each date found is told per site (SiteEvents::domainExpiryKnown);
// the marks of 30, 14, 7, 3 and 1 days left are told once each
// (SiteEvents::domainExpiring), as the certificates' are. The dates and the
// marks told are kept in duvidar.ini ([DomainExpiry], [DomainWarnings]), so
// a restart neither asks again before the day is over nor tells a mark twice.
class DomainWatch : public QObject
{
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    static constexpr std::chrono::hours kInterval{24};
    static constexpr std::chrono::minutes kFirstRetry{10};

    DomainWatch(SiteTable* table, SiteEvents* events, QObject* parent = nullptr);
    ~DomainWatch() override;

    // Where the settings, dates and marks are kept; read here once.
    void setSettingsFile(const QString& path);
    // The data folder, whose dns.json takes the built-in list's place.
    void setDataFolder(const QString& folder);
    void setClock(Clock clock) { m_clock = std::move(clock); }
    // The pause between two questions (5 s in the program).
    void setSpacing(std::chrono::milliseconds spacing) { m_spacing = spacing; }
    void setLookupTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }
    DomainSources& sources() { return m_sources; }

    // Tells the dates known so far and begins asking.
    void start();
    // Asks for the next domain whose time has come, and tells the marks now
    // reached; the program's timer calls it every few minutes.
    void pump();

    // What is known of a domain: invalid until a lookup found it.
    QDateTime expiryOf(const QString& domain) const { return m_domains.value(domain).expiry; }
    // When the domain is asked next; invalid for one not watched.
    QDateTime nextLookupOf(const QString& domain) const { return m_domains.value(domain).nextAt; }
    bool isLookingUp() const { return m_lookup != nullptr; }

signals:
    // A question to a registry ended (for the status of the watch and tests).
    void lookupFinished(const QString& domain, bool found, const QString& error);

private:
    struct Domain
    {
        QDateTime expiry;
        QDateTime checkedAt;
        QDateTime nextAt;
        int failures = 0;
    };

    QDateTime now() const { return m_clock(); }
    void rebuild();
    void lookedUp(const QString& domain, const Result<QDateTime>& expiry);
    void tellKnown(SiteId site, const QString& domain);
    void warnSites();
    void warn(SiteId site, const QString& domain, const QDateTime& expiry);
    void write(const QString& key, const QStringList& value);
    void schedulePump(std::chrono::milliseconds after);

    SiteTable* m_table;
    SiteEvents* m_events;
    PageFetcher* m_fetcher;
    DomainSources m_sources;
    Clock m_clock;
    QString m_settingsFile;
    std::chrono::milliseconds m_spacing{5000};
    std::chrono::milliseconds m_timeout{30000};
    QHash<QString, Domain> m_domains;
    QHash<SiteId, QString> m_siteDomain;
    CertificateWarnings m_warnings;
    DomainLookup* m_lookup = nullptr;
    QString m_lookingUp;
    QTimer m_tick;
    QTimer m_next;
    QThreadPool m_writer;
    bool m_started = false;
    bool m_dirty = true;
};
