/*
 * Turns an INI file into alert settings and back, value by value, with a few forms of older files
 * still read on the way in. load() fills gaps with defaults, masks robot addresses and keeps aside
 * what must move to the secret store; save() writes the same groups in one update. kindsOf(),
 * kindsFromKeys() and kindKeys() carry the chosen kinds between a group's text and a set. A robot
 * is known by its position: index 0 is group Robot1 in the file and robot1/ in the store, so
 * reordering the list changes which secrets belong to whom.
 */
#include "alerts/AlertSettings.h"

#include "IniFile.h"
#include "alerts/WebhookAddress.h"
#include "alerts/robots/RobotKinds.h"

#include <QSettings>

namespace {

// Takes both forms a list can have in the file: the quoted text save() writes ("a, b"), which
// comes back as one string and is split here, and an unquoted a, b typed by hand, which QSettings
// has already split in two.
QStringList listValue(const QSettings& ini, const QString& key)
{
    // A one-element list reads back as a plain string.
    const QVariant value = ini.value(key);
    QStringList list = value.toStringList();
    if (list.size() == 1)
        list = list.first().split(u',', Qt::SkipEmptyParts);
    for (QString& item : list)
        item = item.trimmed();
    // Runs after the trimming, so that an item of spaces alone goes too: "a, ,b" gives a and b.
    list.removeAll(QString());
    return list;
}

// A value typed by hand with commas and no quotes ("13800000000,13800000001")
// reads as a list: it is the text that was typed.
QString textValue(const QSettings& ini, const QString& key)
{
    const QVariant value = ini.value(key);
    // Without the join, toString() on a list of several items gives an empty string, and the
    // setting would seem unset.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(u',');
    return value.toString();
}

} // namespace

// What a channel gets when its group has no choice of its own. Combined and Test are left out here
// and in kindKeys(): they are kinds of message and not something a channel chooses.
QSet<AlertKind> AlertSettings::defaultKinds()
{
    return {AlertKind::SiteDown, AlertKind::NetworkDown, AlertKind::Recovery, AlertKind::Tamper,
            AlertKind::Reminder, AlertKind::Certificate, AlertKind::Domain,   AlertKind::Slow};
}

// Decides by which key is present, not by what it holds. An "alerts" key that is there but empty
// means no kinds at all, and must not fall back to the defaults: save() writes just that for a
// channel with every kind switched off. Only a group with neither key gets defaultKinds().
QSet<AlertKind> AlertSettings::kindsOf(const QSettings& ini, const QString& group)
{
    if (ini.contains(group + QStringLiteral("alerts")))
        return kindsFromKeys(listValue(ini, group + QStringLiteral("alerts")));
    if (!ini.contains(group + QStringLiteral("events")))
        return defaultKinds();
    // An older file's list had no expiry and no slow answers of its own:
    // both went, as failures to come, where a site's failure went.
    QSet<AlertKind> kinds = kindsFromKeys(listValue(ini, group + QStringLiteral("events")));
    if (kinds.contains(AlertKind::SiteDown))
        kinds += {AlertKind::Certificate, AlertKind::Domain, AlertKind::Slow};
    return kinds;
}

QStringList AlertSettings::kindKeys(const QSet<AlertKind>& kinds)
{
    QStringList keys;
    // A fixed order, since a QSet has none to rely on: the same choice gives the same text at each
    // save. A new kind must be added to this list too, or save() drops it.
    for (AlertKind kind :
         {AlertKind::SiteDown, AlertKind::NetworkDown, AlertKind::Recovery, AlertKind::Tamper,
          AlertKind::Reminder, AlertKind::Certificate, AlertKind::Domain, AlertKind::Slow})
        if (kinds.contains(kind))
            keys.append(AlertMessage::kindKey(kind));
    return keys;
}

// A key that kindFromKey() does not accept is skipped without a word, and as save() writes the set
// only, it is gone from the file after the next save.
QSet<AlertKind> AlertSettings::kindsFromKeys(const QStringList& keys)
{
    QSet<AlertKind> kinds;
    for (const QString& key : keys) {
        bool ok = false;
        const AlertKind kind = AlertMessage::kindFromKey(key, &ok);
        if (ok)
            kinds.insert(kind);
    }
    return kinds;
}

// Does not fail: a missing file reads as one without keys, which gives email off, port 465, the
// default kinds and no robots.
AlertSettings AlertSettings::load(const QString& iniPath)
{
    const QSettings ini(iniPath, QSettings::IniFormat);
    AlertSettings s;
    s.emailEnabled = ini.value(QStringLiteral("Email/enabled"), false).toBool();
    s.email.host = ini.value(QStringLiteral("Email/host")).toString();
    s.email.port = ini.value(QStringLiteral("Email/port"), 465).toInt();
    s.email.security =
        SmtpSender::securityFromKey(ini.value(QStringLiteral("Email/security")).toString());
    s.email.auth = SmtpSender::authFromKey(ini.value(QStringLiteral("Email/auth")).toString());
    s.email.user = ini.value(QStringLiteral("Email/user")).toString();
    s.email.from = ini.value(QStringLiteral("Email/from")).toString();
    s.email.to = listValue(ini, QStringLiteral("Email/to"));
    s.email.caFile = ini.value(QStringLiteral("Email/caFile")).toString();
    s.emailKinds = kindsOf(ini, QStringLiteral("Email/"));

    s.robotCaFile = ini.value(QStringLiteral("Push/caFile")).toString();
    // Bounds a number typed by hand, so that it cannot make the loop run on: -3 reads no robots,
    // and 1000 reads Robot1 to Robot50.
    const int count = qBound(0, ini.value(QStringLiteral("Push/robots"), 0).toInt(), 50);
    for (int i = 0; i < count; ++i) {
        const QString group = QStringLiteral("Robot%1/").arg(i + 1);
        Robot robot;
        robot.enabled = ini.value(group + QStringLiteral("enabled"), true).toBool();
        const QString key = ini.value(group + QStringLiteral("platform")).toString();
        if (const RobotKind* kind = RobotKinds::fromKey(key)) {
            robot.settings.platform = kind->id();
        } else {
            // Masked as a webhook's, the kind that masks the most.
            robot.settings.platform = RobotPlatform::Webhook;
            // known() asks whether this string is null, so a missing platform key has to become an
            // empty string that is not null. Left null, the robot would pass for a real webhook.
            robot.unknownKind = key.isNull() ? QStringLiteral("") : key;
        }
        const QString url = ini.value(group + QStringLiteral("url")).toString().trimmed();
        // Looked at before the masking below, which is the last point where the whole address is
        // at hand: settings.url keeps the masked one only.
        if (WebhookAddress::hasToken(robot.settings.platform, url))
            robot.clearAddress = url;
        robot.settings.url = WebhookAddress::masked(robot.settings.platform, url);
        robot.settings.caFile = s.robotCaFile;
        robot.kinds = kindsOf(ini, group);
        // The kind's settings that are no secret; the secret ones are in the store.
        if (robot.known())
            for (const RobotKind::Field& field : RobotKinds::of(robot.settings.platform).fields())
                if (!field.secret && ini.contains(group + field.key))
                    robot.settings.values.insert(field.key, textValue(ini, group + field.key));
        s.robots.append(robot);
    }

    const int minutes = ini.value(QStringLiteral("Alerts/reminderMinutes"), 0).toInt();
    // Zero and less stay 0, and a shorter interval is raised to five minutes: 3 becomes 5, 30
    // stays 30.
    s.reminderMinutes = minutes <= 0 ? 0 : qMax(minutes, 5);
    // Not through listValue(): a single window comes back as a plain string, and is taken whole
    // here instead of being split at its commas. A window that does not parse is left out, and so
    // is not written again.
    for (const QString& text : ini.value(QStringLiteral("Alerts/maintenance")).toStringList()) {
        bool ok = false;
        const MaintenanceWindow w = MaintenanceWindow::fromText(text, &ok);
        if (ok)
            s.maintenance.append(w);
    }
    return s;
}

bool AlertSettings::save(const QString& iniPath) const
{
    const Result<void> written = IniFile::update(iniPath, [this](QSettings& ini) {
        ini.setValue(QStringLiteral("Email/enabled"), emailEnabled);
        ini.setValue(QStringLiteral("Email/host"), email.host);
        ini.setValue(QStringLiteral("Email/port"), email.port);
        ini.setValue(QStringLiteral("Email/security"), SmtpSender::securityKey(email.security));
        ini.setValue(QStringLiteral("Email/auth"), SmtpSender::authKey(email.auth));
        ini.setValue(QStringLiteral("Email/user"), email.user);
        ini.setValue(QStringLiteral("Email/from"), email.from);
        // One string instead of a list, which listValue() splits again. An empty list becomes an
        // empty text this way.
        ini.setValue(QStringLiteral("Email/to"), email.to.join(QStringLiteral(", ")));
        ini.setValue(QStringLiteral("Email/caFile"), email.caFile);
        // The key of older files, replaced by "alerts" below. kindsOf() would not look at it once
        // "alerts" is there.
        ini.remove(QStringLiteral("Email/events"));
        ini.setValue(QStringLiteral("Email/alerts"), kindKeys(emailKinds).join(u','));

        // The old count must be read before it is overwritten below, as it tells which groups are
        // left over. With 4 robots before and 2 now, i runs over 2 and 3 and removes Robot3 and
        // Robot4 whole; a robot added later would otherwise find their old keys.
        const int before = ini.value(QStringLiteral("Push/robots"), 0).toInt();
        for (int i = int(robots.size()); i < before; ++i)
            ini.remove(QStringLiteral("Robot%1").arg(i + 1));
        ini.setValue(QStringLiteral("Push/robots"), int(robots.size()));
        ini.setValue(QStringLiteral("Push/caFile"), robotCaFile);
        for (int i = 0; i < robots.size(); ++i) {
            const QString group = QStringLiteral("Robot%1/").arg(i + 1);
            const Robot& robot = robots.at(i);
            ini.setValue(group + QStringLiteral("enabled"), robot.enabled);
            // An unknown kind is written back under the name it was read with. Its
            // settings.platform says Webhook only for the masking, and would change the robot's
            // kind if it were written.
            ini.setValue(group + QStringLiteral("platform"),
                         robot.known() ? RobotKinds::of(robot.settings.platform).key()
                                       : robot.unknownKind);
            ini.setValue(group + QStringLiteral("url"),
                         WebhookAddress::masked(robot.settings.platform, robot.settings.url));
            ini.remove(group + QStringLiteral("events"));
            ini.setValue(group + QStringLiteral("alerts"), kindKeys(robot.kinds).join(u','));
            // Fields marked secret are passed over, since this file is not where they are kept;
            // robotFieldKeys() names them for the store by the same mark.
            if (robot.known())
                for (const RobotKind::Field& field :
                     RobotKinds::of(robot.settings.platform).fields())
                    if (!field.secret && robot.settings.values.contains(field.key))
                        ini.setValue(group + field.key, robot.settings.values.value(field.key));
        }

        ini.setValue(QStringLiteral("Alerts/reminderMinutes"), reminderMinutes);
        QStringList windows;
        for (const MaintenanceWindow& w : maintenance)
            windows.append(w.toText());
        // QSettings writes an empty list as "@Invalid()", which reads as no
        // value but looks broken to whoever opens the file: none is written.
        if (windows.isEmpty())
            ini.remove(QStringLiteral("Alerts/maintenance"));
        else
            ini.setValue(QStringLiteral("Alerts/maintenance"), windows);
    });
    // The failure is logged here with its reason, as the caller learns only that it failed.
    if (!written)
        qWarning("cannot write %s: %s", qUtf8Printable(iniPath),
                 qUtf8Printable(written.error().text));
    return written.ok();
}

QStringList AlertSettings::refusals() const
{
    QStringList out;
    // Numbered from 1, so that the number shown is that of the robot's group in the file.
    for (int i = 0; i < robots.size(); ++i)
        if (!robots.at(i).known())
            out.append(QStringLiteral(u"机器人 %1 的类型“%2”无法识别，未启用")
                           .arg(i + 1)
                           .arg(robots.at(i).unknownKind));
    return out;
}

// Each robot has three fixed keys, known or not; the first has robot1/secret, robot1/header and
// robot1/address. A known kind adds its own secret fields. When a robot is taken out of the list,
// the ones after it get new keys, so their stored secrets have to move along.
QStringList AlertSettings::secretKeys() const
{
    QStringList keys{emailPasswordKey()};
    for (int i = 0; i < robots.size(); ++i) {
        keys << robotSecretKey(i) << robotHeaderKey(i) << robotAddressKey(i);
        keys += robotFieldKeys(robots.at(i), i);
    }
    return keys;
}

QStringList AlertSettings::robotFieldKeys(const Robot& robot, int index)
{
    QStringList keys;
    if (robot.known())
        for (const RobotKind::Field& field : RobotKinds::of(robot.settings.platform).fields())
            if (field.secret)
                keys.append(robotFieldKey(index, field.key));
    return keys;
}
