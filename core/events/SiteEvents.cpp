/*
 * Registers the event types with Qt's meta-type system on construction, because a queued
 * connection must copy its arguments by type to deliver them in another thread.
 */
#include "events/SiteEvents.h"

SiteEvents::SiteEvents(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<CheckFinished>();
    qRegisterMetaType<SiteStateChange>();
    qRegisterMetaType<AlarmRaised>();
    qRegisterMetaType<TamperChangeFound>();
    qRegisterMetaType<CertificateExpiring>();
    qRegisterMetaType<SlowAnswers>();
    qRegisterMetaType<DomainExpiry>();
    qRegisterMetaType<DomainExpiring>();
    qRegisterMetaType<InspectionRead>();
    qRegisterMetaType<SiteId>("SiteId");
    qRegisterMetaType<ConnectionState>();
}
