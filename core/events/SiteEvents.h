#pragma once

#include "events/CheckEvents.h"

#include <QObject>

// The one stream of check events. The core emits; listeners connect and never
// call back into the check. Connections across threads are queued: every
// event type is a registered meta type.
class SiteEvents : public QObject
{
    Q_OBJECT
public:
    explicit SiteEvents(QObject* parent = nullptr);

signals:
    void checkFinished(const CheckFinished& event);
    void stateChanged(const SiteStateChange& event);
    void alarmRaised(const AlarmRaised& event);
    void tamperChangeFound(const TamperChangeFound& event);
    // After the check that made a site's answers slow, or in time again.
    void slowAnswers(const SlowAnswers& event);
    // After the check that found the site's certificate near its end.
    void certificateExpiring(const CertificateExpiring& event);
    // What the registry says of the site's domain (DomainWatch).
    void domainExpiryKnown(const DomainExpiry& event);
    // The site's domain reached a mark of days left.
    void domainExpiring(const DomainExpiring& event);
    // What a page of a site in inspection mode shows, read off the window's thread.
    void inspectionRead(const InspectionRead& event);
    // The connection state of that site's own fetch.
    void connectionChanged(SiteId site, ConnectionState state);
};
