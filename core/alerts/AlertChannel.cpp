/*
 * Answers which alert kinds a channel takes, with the test kind passing whatever was chosen, and
 * words its failures.
 */
#include "alerts/AlertChannel.h"

AlertChannel::AlertChannel(const QString& key, QObject* parent) : QObject(parent), m_key(key) {}

bool AlertChannel::wants(AlertKind kind) const
{
    return kind == AlertKind::Test || m_kinds.contains(kind);
}

QString AlertChannel::reasonText(const QString& what, const QString& detail)
{
    return detail.isEmpty() ? what : what + u'\uff08' + detail + u'\uff09';
}
