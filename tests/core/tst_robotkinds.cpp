#include "alerts/AlertSettings.h"
#include "alerts/robots/RobotKinds.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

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

private:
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
    QCOMPARE(kinds.size(), qsizetype(RobotPlatform::Count));
    for (const RobotKind* kind : kinds) {
        QVERIFY2(!keys.contains(kind->key()), qPrintable(kind->key()));
        QVERIFY(!titles.contains(kind->title()));
        keys.insert(kind->key());
        titles.insert(kind->title());
        QCOMPARE(RobotKinds::fromKey(kind->key()), kind);
        QCOMPARE(&RobotKinds::of(kind->id()), kind);
    }
}

void TestRobotKinds::answers_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("reason");

    QTest::newRow("dingtalk taken")
        << "dingtalk" << QByteArray(R"({"errcode":0,"errmsg":"ok"})") << true << "";
    QTest::newRow("dingtalk keyword")
        << "dingtalk" << QByteArray(R"({"errcode":310000,"errmsg":"keywords not in content"})")
        << false << u8"消息中没有机器人要求的关键词（errcode 310000 keywords not in content）";
    QTest::newRow("wecom bad key")
        << "wecom" << QByteArray(R"({"errcode":93000,"errmsg":"invalid webhook url"})") << false
        << u8"机器人拒绝了消息（errcode 93000 invalid webhook url）";
    QTest::newRow("feishu sign") << "feishu"
                                 << QByteArray(R"({"code":19021,"msg":"sign match fail"})") << false
                                 << u8"签名不匹配，请检查加签密钥（code 19021";
    QTest::newRow("feishu older robot")
        << "feishu" << QByteArray(R"({"StatusCode":0,"StatusMessage":"success"})") << true << "";
    QTest::newRow("not json") << "wecom" << QByteArray("<html>busy</html>") << false
                              << u8"机器人的回答无法识别（<html>busy</html>）";
    QTest::newRow("webhook any 2xx") << "webhook" << QByteArray("whatever") << true << "";
}

void TestRobotKinds::answers()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, answer);
    QFETCH(bool, ok);
    QFETCH(QString, reason);
    const RobotKind* k = RobotKinds::fromKey(kind);
    QVERIFY(k);
    const AlertChannel::Delivery result = k->verdict(answer);
    QCOMPARE(result.ok, ok);
    // The platform's words, behind ours in Chinese.
    QVERIFY2(reason.isEmpty() ? result.reason.isEmpty() : result.reason.startsWith(reason),
             qPrintable(result.reason));
    QVERIFY(!result.unknown);
}

void TestRobotKinds::unknownKindRefused_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("name");
    QTest::newRow("a kind of a later version") << QByteArray("platform=pushdeer\n") << "pushdeer";
    QTest::newRow("a typo") << QByteArray("platform=dingtak\n") << "dingtak";
    QTest::newRow("empty") << QByteArray("platform=\n") << "";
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
    QCOMPARE(refusals.size(), 1);
    QCOMPARE(refusals.first(), QStringLiteral(u"机器人 1 的类型“%1”无法识别，未启用").arg(name));

    // Saved again, the file still names the kind it had.
    QVERIFY(s.save(path));
    const AlertSettings again = AlertSettings::load(path);
    QCOMPARE(again.robots.size(), 2);
    QVERIFY(!again.robots.at(0).known());
    QCOMPARE(again.robots.at(0).unknownKind, name);
}

QTEST_GUILESS_MAIN(TestRobotKinds)
#include "tst_robotkinds.moc"
