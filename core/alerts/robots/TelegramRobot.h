#pragma once

#include "alerts/robots/RobotKind.h"

// A Telegram bot's sendMessage: the bot token is in the address's path
// (…/bot<token>/sendMessage), the chat id in the body.
class TelegramRobot : public RobotKind
{
public:
    static constexpr RobotPlatform kId = RobotPlatform::Telegram;
    RobotPlatform id() const override { return kId; }
    QString key() const override { return QStringLiteral("telegram"); }
    QString title() const override { return QStringLiteral("Telegram"); }
    Audience audience() const override { return Audience::Phone; }
    // Telegram lets a bot post about 20 messages a minute to one group.
    int perMinute() const override { return 20; }
    QString secretLabel() const override { return QStringLiteral("Chat ID："); }
    TokenPlace tokenPlace() const override { return TokenPlace::AnyPath; }
    QString addressHint() const override
    {
        return QStringLiteral("https://api.telegram.org/bot<token>/sendMessage");
    }
    QJsonObject body(const AlertMessage& message, const Input& input,
                     const QDateTime& now) const override;
    AlertChannel::Delivery verdict(const QByteArray& answer) const override;
};
