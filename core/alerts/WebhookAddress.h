#pragma once

#include "alerts/RobotSender.h"

#include <QString>

// A robot's webhook address carries its token: DingTalk's access_token and
// WeCom's key in the query, Feishu's as the hook's last path segment, a
// generic webhook anywhere after its host. The whole address is kept with
// the secrets; the settings file and the windows get the masked form, where
// each token reads "••••".
class WebhookAddress
{
public:
    static QString mask() { return QStringLiteral(u"••••"); }

    // The address with every token part replaced by the mask; an address
    // without one comes back as it is.
    static QString masked(RobotSender::Platform platform, const QString& address);
    // Whether `address` carries a token, i.e. must not be written in the clear.
    static bool hasToken(RobotSender::Platform platform, const QString& address)
    {
        return masked(platform, address) != address.trimmed();
    }
    // Whether `address` is already a masked form (as read from the settings file).
    static bool isMasked(const QString& address) { return address.contains(mask()); }
    // The address to send to: the stored whole one when it is still the one
    // the settings name, else the settings' own when it holds no mask.
    static QString resolve(RobotSender::Platform platform, const QString& setting,
                           const QString& stored);
};
