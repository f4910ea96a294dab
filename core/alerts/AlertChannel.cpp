#include "alerts/AlertChannel.h"

AlertChannel::AlertChannel(const QString& key, QObject* parent) : QObject(parent), m_key(key) {}

bool AlertChannel::wants(AlertKind kind) const
{
    // A certificate or a domain running out is a failure to come, and slow
    // answers are a failure beginning: they go where failures go.
    if (kind == AlertKind::Certificate || kind == AlertKind::Domain || kind == AlertKind::Slow)
        return m_kinds.contains(AlertKind::SiteDown);
    return kind == AlertKind::Test || m_kinds.contains(kind);
}

QString AlertChannel::reasonText(const QString& what, const QString& detail)
{
    return detail.isEmpty() ? what : what + u'\uff08' + detail + u'\uff09';
}
