#pragma once

#include "alerts/AlertMessage.h"
#include "alerts/MaintenanceWindow.h"
#include "alerts/RobotSender.h"
#include "alerts/SmtpSender.h"

#include <QList>
#include <QSet>
#include <QSettings>
#include <QString>
#include <QStringList>

// The alert settings of duvidar.ini (UTF-8 INI beside web.ini). Secrets
// are never here: they go through a SecretStore under secretKeys().
struct AlertSettings
{
    struct Robot
    {
        bool enabled = true;
        // url is the masked address; the whole one, secret and header are in the store.
        RobotSender::Settings settings;
        QSet<AlertKind> kinds;
        // The whole address when an older file held it in the clear: it goes
        // to the store, and the file is written again without it.
        QString clearAddress;
        // The platform key as read when no kind has it ("" for none): such a
        // robot is refused with its name, kept in the file, and never sent to.
        QString unknownKind;
        bool known() const { return unknownKind.isNull(); }
    };

    bool emailEnabled = false;
    SmtpSender::Settings email; // password from the store
    QSet<AlertKind> emailKinds;
    QList<Robot> robots;
    QString robotCaFile;
    int reminderMinutes = 0;
    QList<MaintenanceWindow> maintenance;

    static AlertSettings load(const QString& iniPath);
    // Writes the alert sections, leaving the rest of the file alone. A robot's
    // address is written masked, whatever it holds.
    bool save(const QString& iniPath) const;

    // "机器人 2 的类型“xyz”无法识别，未启用" for each robot of an unknown kind.
    QStringList refusals() const;

    // The keys of the secrets these settings need.
    QStringList secretKeys() const;
    static QString emailPasswordKey() { return QStringLiteral("email/password"); }
    static QString robotSecretKey(int index)
    {
        return QStringLiteral("robot%1/secret").arg(index + 1);
    }
    static QString robotAddressKey(int index)
    {
        return QStringLiteral("robot%1/address").arg(index + 1);
    }
    static QString robotHeaderKey(int index)
    {
        return QStringLiteral("robot%1/header").arg(index + 1);
    }

    // The store's key of a robot's secret field ("robot2/accessKeyId").
    static QString robotFieldKey(int index, const QString& field)
    {
        return QStringLiteral("robot%1/").arg(index + 1) + field;
    }
    static QStringList robotFieldKeys(const Robot& robot, int index);

    static QSet<AlertKind> defaultKinds();
    // The kinds a channel's group of duvidar.ini chooses ("Robot1/").
    static QSet<AlertKind> kindsOf(const QSettings& ini, const QString& group);
    static QStringList kindKeys(const QSet<AlertKind>& kinds);
    static QSet<AlertKind> kindsFromKeys(const QStringList& keys);
};
