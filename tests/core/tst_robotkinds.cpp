/*
 * Checks the registry of robot kinds and how robots are read from and written to duvidar.ini. Some
 * slots work on RobotKinds alone: the lookup by key and by id, the verdict a kind draws from a
 * platform's answer, and the request body a webhook template gives. The others write a small ini
 * into a temporary folder, load it through AlertSettings and compare the robots that come out, in
 * places after a save and a second load. The class holds no data, so no slot depends on what
 * another left behind.
 */
#include "alerts/AlertSettings.h"
#include "alerts/robots/MessageTemplate.h"
#include "alerts/robots/RobotKinds.h"

#include <QJsonDocument>
#include <QSettings>

#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

// The list of robot kinds and what duvidar.ini makes of a kind it does not know.
class TestRobotKinds : public QObject
{
    Q_OBJECT
private slots:
    void listIsWhole();
    void answers_data();
    void answers();
    void unknownKindRefused_data();
    void unknownKindRefused();
    void webhookTemplate_data();
    void webhookTemplate();
    void fieldsKeptApart();
    void olderKindLists_data();
    void olderKindLists();

private:
    // Gives the path of the written file, or an empty string when the open or the write falls
    // short. The QFile closes as it leaves scope, so the text is on disk before the caller loads
    // it. WriteOnly truncates, so a second call with the same folder replaces the first file,
    // which fieldsKeptApart() uses.
    static QString writeIni(const QTemporaryDir& dir, const QByteArray& text)
    {
        const QString path = dir.filePath(QStringLiteral("duvidar.ini"));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
            return QString();
        return path;
    }
};

void TestRobotKinds::listIsWhole()
{
    QSet<QString> keys;
    QSet<QString> titles;
    const QList<const RobotKind*> kinds = RobotKinds::all();
    // With the size equal to Count and the of() check below passing for each kind, no two kinds
    // can share an id, as of() could give back only one of them.
    QCOMPARE(kinds.size(), qsizetype(RobotPlatform::Count));
    for (const RobotKind* kind : kinds) {
        QVERIFY2(!keys.contains(kind->key()), qPrintable(kind->key()));
        QVERIFY(!titles.contains(kind->title()));
        keys.insert(kind->key());
        titles.insert(kind->title());
        // Pointers are compared, not contents: both lookups must hand out the very object that
        // all() lists.
        QCOMPARE(RobotKinds::fromKey(kind->key()), kind);
        QCOMPARE(&RobotKinds::of(kind->id()), kind);
    }
}

void TestRobotKinds::answers_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("ok");
    // An empty text means that the verdict must give no reason; any other text is only the
    // beginning of the reason expected.
    QTest::addColumn<QString>("reason");

    QTest::newRow("dingtalk taken")
        << "dingtalk" << QByteArray(R"({"errcode":0,"errmsg":"ok"})") << true << "";
    QTest::newRow("dingtalk keyword")
        << "dingtalk" << QByteArray(R"({"errcode":310000,"errmsg":"keywords not in content"})")
        << false << u8"消息中没有机器人要求的关键词（errcode 310000 keywords not in content）";
    QTest::newRow("wecom bad key")
        << "wecom" << QByteArray(R"({"errcode":93000,"errmsg":"invalid webhook url"})") << false
        << u8"机器人拒绝了消息（errcode 93000 invalid webhook url）";
    // The expected text stops after the number, leaving open how the platform's own words follow
    // it.
    QTest::newRow("feishu sign") << "feishu"
                                 << QByteArray(R"({"code":19021,"msg":"sign match fail"})") << false
                                 << u8"签名不匹配，请检查加签密钥（code 19021";
    // This success comes under StatusCode instead of code, so the verdict has to know both names.
    QTest::newRow("feishu older robot")
        << "feishu" << QByteArray(R"({"StatusCode":0,"StatusMessage":"success"})") << true << "";
    // An answer that is not JSON counts as a refusal, and the reason quotes it as it came.
    QTest::newRow("not json") << "wecom" << QByteArray("<html>busy</html>") << false
                              << u8"机器人的回答无法识别（<html>busy</html>）";
    // The same kind of text that fails for wecom passes here: a plain webhook's body has no agreed
    // form, so it is not judged.
    QTest::newRow("webhook any 2xx") << "webhook" << QByteArray("whatever") << true << "";
}

void TestRobotKinds::answers()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, answer);
    QFETCH(bool, ok);
    QFETCH(QString, reason);
    const RobotKind* k = RobotKinds::fromKey(kind);
    // QVERIFY leaves the slot on a null kind, before the call through the pointer below.
    QVERIFY(k);
    const AlertChannel::Delivery result = k->verdict(answer);
    QCOMPARE(result.ok, ok);
    // The platform's words, behind ours in Chinese.
    QVERIFY2(reason.isEmpty() ? result.reason.isEmpty() : result.reason.startsWith(reason),
             qPrintable(result.reason));
    // Even the unreadable answer must be a definite failure, not an undecided delivery.
    QVERIFY(!result.unknown);
}

void TestRobotKinds::unknownKindRefused_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("name");
    QTest::newRow("a kind of a later version") << QByteArray("platform=pushdeer\n") << "pushdeer";
    QTest::newRow("a typo") << QByteArray("platform=dingtak\n") << "dingtak";
    QTest::newRow("empty") << QByteArray("platform=\n") << "";
    // With no platform line at all the robot reads like one with an empty kind: refused, with an
    // empty name.
    QTest::newRow("missing") << QByteArray() << "";
}

// An unknown kind was once sent to as a generic webhook, posting our JSON to
// an address meant for something else: it is refused by name, kept in the
// file as it was, and the robots around it still read.
void TestRobotKinds::unknownKindRefused()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, name);
    QTemporaryDir dir;
    // The data line brings its own line break, so an empty one leaves [Robot1] with nothing but
    // its url. Robot2 is valid and shows that a refused robot does not shift or spoil the one
    // after it.
    const QString path = writeIni(dir, "[Push]\nrobots=2\n[Robot1]\n" + line +
                                           "url=https://127.0.0.1:1/hook\n"
                                           "[Robot2]\nplatform=wecom\n"
                                           "url=https://127.0.0.1:1/send?key=k\n");
    QVERIFY(!path.isEmpty());
    AlertSettings s = AlertSettings::load(path);
    QCOMPARE(s.robots.size(), 2);
    QVERIFY(!s.robots.at(0).known());
    QCOMPARE(s.robots.at(0).unknownKind, name);
    QVERIFY(s.robots.at(1).known());
    QCOMPARE(s.robots.at(1).settings.platform, RobotPlatform::WeCom);
    const QStringList refusals = s.refusals();
    // One refusal for two robots: the valid one adds none. The message counts from 1, so the robot
    // at index 0 is named as number 1.
    QCOMPARE(refusals.size(), 1);
    QCOMPARE(refusals.first(), QStringLiteral(u"机器人 1 的类型“%1”无法识别，未启用").arg(name));

    // Saved again, the file still names the kind it had.
    QVERIFY(s.save(path));
    // The size is compared again because a save that dropped the refused robot would make the
    // wecom one the first.
    const AlertSettings again = AlertSettings::load(path);
    QCOMPARE(again.robots.size(), 2);
    QVERIFY(!again.robots.at(0).known());
    QCOMPARE(again.robots.at(0).unknownKind, name);
}

void TestRobotKinds::webhookTemplate_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("site");
    QTest::addColumn<QString>("problem");
    QTest::addColumn<QString>("msg");

    // The spaces inside {{ status }} are on purpose: a placeholder must be found with or without
    // them.
    const QString text = QStringLiteral(
        R"({"msg":"{{site}} {{ status }}: {{reason}}","at":"{{time}}","url":"{{link}}"})");
    QTest::newRow("plain") << text << QStringLiteral(u"县教育局") << ""
                           << QStringLiteral(u"县教育局 网站故障: 连接超时");
    // A name with quotes, a backslash and a line break cannot change the body's shape.
    QTest::newRow("quotes and breaks") << text << QStringLiteral("a\",\"x\":\"1\\\n") << ""
                                       << QStringLiteral(u"a\",\"x\":\"1\\\n 网站故障: 连接超时");
    // A name the template does not know is no error: it stays in the text as typed while its
    // neighbour is filled in.
    QTest::newRow("unknown placeholder kept")
        << QStringLiteral(R"({"msg":"{{site}} {{nope}}"})") << QStringLiteral("S") << ""
        << QStringLiteral("S {{nope}}");
    QTest::newRow("not json") << QStringLiteral("site={{site}}") << QStringLiteral("S")
                              << QStringLiteral(u"Webhook 正文模板不是有效的 JSON") << "";
}

void TestRobotKinds::webhookTemplate()
{
    QFETCH(QString, text);
    QFETCH(QString, site);
    QFETCH(QString, problem);
    QFETCH(QString, msg);
    AlertMessage m;
    m.kind = AlertKind::SiteDown;
    m.at = QDateTime(QDate(2027, 1, 4), QTime(8, 0), QTimeZone::utc());
    m.site = site;
    m.status = QStringLiteral(u"网站故障");
    m.reason = QStringLiteral(u"连接超时");
    m.link = QStringLiteral("https://example.gov.cn/a?b=1&c=2");
    RobotKind::Input in;
    in.url = QStringLiteral("https://127.0.0.1/hook");
    in.values.insert(QStringLiteral("bodyTemplate"), text);
    const RobotKind::Request r = RobotKinds::of(RobotPlatform::Webhook).request(m, in, m.at);
    QVERIFY2(problem.isEmpty() ? r.problem.isEmpty() : r.problem.startsWith(problem),
             qPrintable(r.problem));
    // Where a problem is expected there is no body to judge.
    if (!problem.isEmpty())
        return;
    // The body is judged by parsing it back. In the row with quotes, the site's text put in raw
    // would close the msg string and open a key named x; escaped, it comes back whole inside msg,
    // backslash and line break included.
    const QJsonObject json = QJsonDocument::fromJson(r.body).object();
    QVERIFY(!json.contains(QStringLiteral("x"))); // no key came from a value
    QCOMPARE(json.value(QStringLiteral("msg")).toString(), msg);
    // Only the long template has url and at. The link must keep its & unchanged, and the time is
    // compared with what MessageTemplate gives, so no time format is fixed here.
    if (json.contains(QStringLiteral("url"))) {
        QCOMPARE(json.value(QStringLiteral("url")).toString(), m.link);
        QCOMPARE(json.value(QStringLiteral("at")).toString(),
                 MessageTemplate::value(m, QStringLiteral("time")));
    }
}

// A kind's own settings: the plain ones in duvidar.ini, the secret ones
// never there but in the store under the robot's number.
void TestRobotKinds::fieldsKeptApart()
{
    QTemporaryDir dir;
    const QString path = writeIni(dir, QByteArray());
    AlertSettings s;
    AlertSettings::Robot robot;
    robot.settings.platform = RobotPlatform::AliyunSms;
    robot.settings.values = {{QStringLiteral("accessKeyId"), QStringLiteral("LTAIsecretid")},
                             {QStringLiteral("signName"), QStringLiteral(u"县网站监测")},
                             {QStringLiteral("phoneNumbers"), QStringLiteral("13800000000")}};
    robot.kinds = {AlertKind::SiteDown, AlertKind::Slow};
    s.robots = {robot};
    QVERIFY(s.save(path));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    // The whole file is searched for the value, so it would be found under any key name.
    QVERIFY2(!text.contains("LTAIsecretid"), text.constData());
    // Numbers in the store's keys start at 1, as the ini sections do: the only robot is robot1.
    QVERIFY(s.secretKeys().contains(QStringLiteral("robot1/accessKeyId")));
    const AlertSettings back = AlertSettings::load(path);
    QCOMPARE(back.robots.size(), 1);
    QCOMPARE(back.robots.first().settings.values.value(QStringLiteral("signName")),
             QStringLiteral(u"县网站监测"));
    // Loading the file alone leaves the secret out of the map altogether, rather than giving it an
    // empty value.
    QVERIFY(!back.robots.first().settings.values.contains(QStringLiteral("accessKeyId")));
    QCOMPARE(back.robots.first().kinds, robot.kinds);
    // Numbers typed by hand with commas and no quotes are the text typed.
    const AlertSettings typed = AlertSettings::load(writeIni(
        dir, "[Push]\nrobots=1\n[Robot1]\nplatform=aliyunvoice\ncalledNumbers=13800000000, "
             "13800000001\nttsParam=\"{\\\"site\\\":\\\"{{site}}\\\"}\"\n"));
    // QSettings takes an unquoted value with commas for a list and trims the space after the
    // comma, so the two numbers must be joined again with a bare comma. The quoted ttsParam below
    // stays one string, its inner quotes unescaped.
    QCOMPARE(typed.robots.first().settings.values.value(QStringLiteral("calledNumbers")),
             QStringLiteral("13800000000,13800000001"));
    QCOMPARE(typed.robots.first().settings.values.value(QStringLiteral("ttsParam")),
             QStringLiteral("{\"site\":\"{{site}}\"}"));
}

void TestRobotKinds::olderKindLists_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QSet<AlertKind>>("kinds");
    // Here down brings SiteDown, Certificate, Domain and Slow, and up brings Recovery.
    QTest::newRow("older list with failures")
        << QByteArray("[Push]\nrobots=1\n[Robot1]\nplatform=wecom\nevents=down,up\n")
        << QSet<AlertKind>{AlertKind::SiteDown, AlertKind::Recovery, AlertKind::Certificate,
                           AlertKind::Domain, AlertKind::Slow};
    // Without down in the list, expiry and slow answers are not added.
    QTest::newRow("older list without failures")
        << QByteArray("[Push]\nrobots=1\n[Robot1]\nplatform=wecom\nevents=tamper\n")
        << QSet<AlertKind>{AlertKind::Tamper};
    // An alerts line settles it alone: were events read as well, up would add Recovery.
    QTest::newRow("new list as written")
        << QByteArray("[Push]\nrobots=1\n[Robot1]\nplatform=wecom\nalerts=down\nevents=down,up\n")
        << QSet<AlertKind>{AlertKind::SiteDown};
    QTest::newRow("none written: all") << QByteArray("[Push]\nrobots=1\n[Robot1]\nplatform=wecom\n")
                                       << AlertSettings::defaultKinds();
}

// What an older file chose still goes where it went: expiry and slow
// answers followed a site's failure before they had a box of their own.
void TestRobotKinds::olderKindLists()
{
    QFETCH(QByteArray, ini);
    QFETCH(QSet<AlertKind>, kinds);
    QTemporaryDir dir;
    const AlertSettings s = AlertSettings::load(writeIni(dir, ini));
    QCOMPARE(s.robots.size(), 1);
    // The sets must be equal, so a kind too many fails as surely as one missing.
    QCOMPARE(s.robots.first().kinds, kinds);
}

// The guiless main makes a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestRobotKinds)
#include "tst_robotkinds.moc"
