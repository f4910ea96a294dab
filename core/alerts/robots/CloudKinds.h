#pragma once

#include "alerts/robots/RobotKind.h"

// What the clouds' text messages and calls have alike: they reach one
// person's phone, the platforms let a number get one a minute, and their
// signed APIs refuse with a 4xx that still carries the platform's words.
class CloudTextKind : public RobotKind
{
public:
    Audience audience() const override { return Audience::Phone; }
    int perMinute() const override { return 1; }
    QString addressHint() const override { return defaultAddress(); }
    bool readsRefusals() const override { return true; }
};

// A call: only a site's failure rings a phone, and each number is a channel
// of its own, called at most once per outage.
class CloudCallKind : public CloudTextKind
{
public:
    QSet<AlertKind> carries() const override { return {AlertKind::SiteDown}; }
    QString callsEach() const override { return QStringLiteral("calledNumbers"); }
    // The field of the numbers to call, as both clouds' call kinds name it.
    static Field calledNumbers()
    {
        return {QStringLiteral("calledNumbers"), QStringLiteral(u"被叫号码："),
                QStringLiteral(u"每个号码各呼叫一次，多个用逗号分隔")};
    }
};
