// The two alert windows, offscreen, against the loopback mail server and
// robots; and where their secrets end up.
#include "AlertService.h"
#include "KeychainSecretStore.h"
#include "MainWindow.h"
#include "MessageBox.h"
#include "PrivateBus.h"
#include "alerts/AlertCenter.h"
#include "alerts/AlertOutbox.h"
#include "alerts/AlertSettings.h"
#include "alerts/FileSecretStore.h"
#include "alerts/WebhookAddress.h"
#include "alerts/robots/RobotKinds.h"
#include "dialogs/EmailAlertWindow.h"
#include "dialogs/PushAlertWindow.h"
#include "events/CheckEvents.h"
#include "events/SiteEvents.h"
#include "monitor/MonitorSession.h"
#include "sites/SiteTable.h"
#include "support/ScriptServer.h"
#include "support/TestAuthority.h"
#include "support/TestFolder.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QtTest>

#include <memory>
#include <sys/stat.h>

namespace {

// The secrets are long, unusual strings, so finding one in a file's bytes or in a status text can
// only mean that it leaked there and not that it matched by chance.
const QString kPassword = QStringLiteral("smtp-auth-code-7731");
// The scripted robot server is started with this same value, so a message signed with another
// secret is turned down.
const QString kRobotSecret = QStringLiteral("SECwindow-robot-secret-5512");
const QString kUser = QStringLiteral("alerts@example.test");
// The token goes inside the robot addresses, as a query value or as the last part of the path.
// That makes the address itself a secret, which must be masked wherever it is shown or kept
// outside the secrets' file.
const QString kToken = QStringLiteral("tok3n-in-the-address-8841");

// Finds a control by its object name at any depth below the window. A control of another type
// counts as not found. qFatal ends the whole test program, so callers use the result without a
// null check; the window passed in must not be null.
template <typename T> T* child(QWidget* window, const char* name)
{
    T* w = window->findChild<T*>(QString::fromLatin1(name));
    if (!w)
        qFatal("no child %s", name);
    return w;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the one of the same name. init() and cleanup() run around each row, so a
// row starts with a new folder for duvidar.ini, secrets.ini and outbox.json, while the private bus
// serves the whole run.
class TestAlertWindows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void emailTestSend_data();
    void emailTestSend();
    void robotTestSend_data();
    void robotTestSend();
    void secretsStayInTheirFile_data();
    void secretsStayInTheirFile();
    void policyEdited_data();
    void policyEdited();
    void siteMaintenanceFromSiteSettings();
    void addressOfAnOlderFileMovesToTheSecrets_data();
    void addressOfAnOlderFileMovesToTheSecrets();
    void outboxFollowsTheQueue();
    void portFollowsOnlyItsMethod_data();
    void portFollowsOnlyItsMethod();
    void noEmptyValueWritten_data();
    void noEmptyValueWritten();
    void failingChannelInStatusBar();
    void unknownRobotKindRefused();
    void robotsTrustTheChosenAuthority_data();
    void robotsTrustTheChosenAuthority();
    void kindsInTheirParts();
    void phoneChannelFromItsWindow_data();
    void phoneChannelFromItsWindow();

private:
    // Must be called before a MainWindow is built on the folder if the window is to start from
    // these settings. It replaces the whole file.
    void writeIni(const QByteArray& text);
    QByteArray fileBytes(const QString& name) const;
    // Holds the program's files for one row of one test. The windows are local to the test
    // functions, so they are gone before cleanup() drops the folder.
    std::unique_ptr<TestFolder> m_folder;
    // A session bus without a Secret Service: the secrets go to the file,
    // never to the keyring of whoever runs the tests.
    std::unique_ptr<PrivateBus> m_bus;
};

// The bus address is put in the environment before a test builds its first MainWindow, because a
// program finds its session bus through this variable. The bus is a member so that it outlives the
// tests that talk to it.
void TestAlertWindows::initTestCase()
{
    m_bus = std::make_unique<PrivateBus>();
    QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->error()));
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus->address().toUtf8());
}

void TestAlertWindows::init()
{
    m_folder = std::make_unique<TestFolder>();
    // Message texts go to a function that ignores them, since nobody is there to close a box
    // during a run.
    MessageBox::setHandler([](const QString&) {});
}

void TestAlertWindows::cleanup()
{
    m_folder.reset();
}

void TestAlertWindows::writeIni(const QByteArray& text)
{
    // The file is closed and its text flushed when this local object goes out of scope, so the
    // settings are on disk once the method returns.
    QFile ini(m_folder->path() + QStringLiteral("/duvidar.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write(text);
}

// A file that cannot be opened reads as empty. A check that something is not in the file therefore
// also passes when there is no file, which is why the tests pair it with a check for something
// that must be there.
QByteArray TestAlertWindows::fileBytes(const QString& name) const
{
    QFile file(m_folder->path() + u'/' + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The security column is an index into the window's list of methods: 0 is SSL/TLS and 2 is no
// encryption. The status column is just the beginning of the expected text, so a row can stop in
// the middle of a sentence, as the 535 row does.
void TestAlertWindows::emailTestSend_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("security");
    QTest::addColumn<QString>("status");
    QTest::newRow("sent") << kPassword << "127.0.0.1" << 0 << QStringLiteral(u"测试邮件已发送");
    QTest::newRow("refused: 535") << "wrong"
                                  << "127.0.0.1" << 0
                                  << QStringLiteral(
                                         u"测试邮件发送失败：用户名或密码（授权码）被拒绝（535");
    // The host is not the loopback server, and the expected text is about the missing encryption
    // and not about a failed lookup or connection. The rule has to be applied before the network
    // gets a say.
    QTest::newRow("no encryption to a remote server")
        << kPassword << "smtp.example.test" << 2 << QStringLiteral(u"不加密的连接只能用于本机");
}

void TestAlertWindows::emailTestSend()
{
    QFETCH(QString, password);
    QFETCH(QString, host);
    QFETCH(int, security);
    QFETCH(QString, status);
    // The server speaks TLS from the start, which fits security index 0 in the rows, and it
    // accepts one user with one password. The row with "wrong" is refused by the server's answer,
    // not by the window.
    ScriptServer server(QStringLiteral("smtp_server.py"),
                        {QStringLiteral("tls"), ScriptServer::certificate(), ScriptServer::key(),
                         kUser, kPassword});
    QVERIFY2(server.start(), qPrintable(server.error()));

    MainWindow form(m_folder->path());
    form.toolbarClicked(QStringLiteral("email"));
    EmailAlertWindow* window = form.emailAlertWindow();
    QVERIFY(window);
    QCOMPARE(window->objectName(), QStringLiteral("EmailAlertWindow"));
    QCOMPARE(window->windowTitle(), QStringLiteral(u"邮件报警"));
    child<QLineEdit>(window, "host")->setText(host);
    child<QComboBox>(window, "security")->setCurrentIndex(security);
    child<QComboBox>(window, "auth")->setCurrentIndex(2); // PLAIN
    // The port is set after the method, because choosing a method can replace the port with that
    // method's usual one. In the other order the server's own port could be lost.
    child<QSpinBox>(window, "port")->setValue(server.port());
    child<QLineEdit>(window, "user")->setText(kUser);
    child<QLineEdit>(window, "password")->setText(password);
    QCOMPARE(child<QLineEdit>(window, "password")->echoMode(), QLineEdit::Password);
    child<QLineEdit>(window, "from")->setText(kUser);
    child<QPlainTextEdit>(window, "to")->setPlainText(QStringLiteral("ops@example.test"));
    // The loopback server's certificate is not signed by an authority the system knows, so it is
    // named here as the one to trust; without it the TLS handshake would fail.
    child<QLineEdit>(window, "caFile")->setText(ScriptServer::certificate());
    QPushButton* test = child<QPushButton>(window, "testButton");
    QCOMPARE(test->text(), QStringLiteral(u"发送测试邮件"));
    test->click();
    // The click only starts the sending. The answer arrives through the event loop, so the status
    // is polled for up to 20 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(window->statusText().startsWith(status), 20000);
    // The status may repeat what the server said, but not the password that was typed, in the
    // refused row as well.
    QVERIFY(!window->statusText().contains(password));
}

// Both rows go to the same server. Only the signing secret differs, so the second row shows that
// the platform's error code is turned into advice about the secret.
void TestAlertWindows::robotTestSend_data()
{
    QTest::addColumn<QString>("secret");
    QTest::addColumn<QString>("status");
    QTest::newRow("sent") << kRobotSecret
                          << QStringLiteral(u"钉钉机器人已接受测试消息，请查看群聊");
    QTest::newRow("wrong secret")
        << "SECwrong"
        << QStringLiteral(
               u"测试发送失败：签名不匹配，请检查加签密钥（errcode 310000 sign not match）");
}

void TestAlertWindows::robotTestSend()
{
    QFETCH(QString, secret);
    QFETCH(QString, status);
    ScriptServer server(QStringLiteral("robot_server.py"),
                        {ScriptServer::certificate(), ScriptServer::key(), kRobotSecret});
    QVERIFY2(server.start(), qPrintable(server.error()));
    // The authority for the loopback certificate is given through the settings file, so it has to
    // be written before the main window reads it.
    writeIni("[Push]\ncaFile=" + ScriptServer::certificate().toUtf8() + "\n");

    MainWindow form(m_folder->path());
    form.toolbarClicked(QStringLiteral("photo"));
    PushAlertWindow* window = form.pushAlertWindow();
    QVERIFY(window);
    QCOMPARE(window->objectName(), QStringLiteral("PushAlertWindow"));
    QCOMPARE(window->windowTitle(), QStringLiteral(u"电话报警"));
    QCOMPARE(window->robotCount(), 1); // an empty robot to fill in
    // Index 0 is the DingTalk robot, the first kind in the window's list, and it matches the
    // /dingtalk path that the address below asks for.
    child<QComboBox>(window, "platform")->setCurrentIndex(0);
    child<QLineEdit>(window, "url")
        ->setText(
            QStringLiteral("https://127.0.0.1:%1/dingtalk?access_token=t").arg(server.port()));
    child<QLineEdit>(window, "secret")->setText(secret);
    QPushButton* test = child<QPushButton>(window, "testButton");
    QCOMPARE(test->text(), QStringLiteral(u"测试发送"));
    test->click();
    // The address is on the loopback server's own port, and the row's text is matched as a prefix
    // once the reply is in.
    QTRY_VERIFY_WITH_TIMEOUT(window->statusText().startsWith(status), 20000);
    QVERIFY(!window->statusText().contains(secret));
}

// The masked column shows what may stay readable. For the three known platforms the host, the path
// and the query's name are kept and just the token is replaced.
void TestAlertWindows::secretsStayInTheirFile_data()
{
    QTest::addColumn<int>("platform"); // as the window lists them
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("masked");
    QTest::newRow("dingtalk") << 0 << "https://oapi.example.test/robot/send?access_token=" + kToken
                              << QStringLiteral(
                                     u"https://oapi.example.test/robot/send?access_token=••••");
    QTest::newRow("wecom") << 1 << "https://qyapi.example.test/cgi-bin/webhook/send?key=" + kToken
                           << QStringLiteral(
                                  u"https://qyapi.example.test/cgi-bin/webhook/send?key=••••");
    QTest::newRow("feishu") << 2 << "https://open.example.test/open-apis/bot/v2/hook/" + kToken
                            << QStringLiteral(
                                   u"https://open.example.test/open-apis/bot/v2/hook/••••");
    // For a general webhook the path may itself be the secret, so it is masked too:
    // "/notify?token=..." becomes "/••••?token=••••", with the host and the query's name left.
    QTest::newRow("webhook with a query")
        << 3 << "https://hooks.example.test/notify?token=" + kToken
        << QStringLiteral(u"https://hooks.example.test/••••?token=••••");
    QTest::newRow("webhook without one") << 3 << "https://hooks.example.test/services/" + kToken
                                         << QStringLiteral(u"https://hooks.example.test/••••");
}

// Saves an e-mail account and one robot through the windows, opens both again and saves the masked
// address once more. Then it destroys the main window and searches the bytes of the files in the
// folder. The inner block matters: what is written while the window is being destroyed is searched
// as well.
void TestAlertWindows::secretsStayInTheirFile()
{
    QFETCH(int, platform);
    QFETCH(QString, address);
    QFETCH(QString, masked);
    {
        MainWindow form(m_folder->path());
        // This test's bus has no Secret Service: the file takes the secrets.
        form.alerts()->secrets()->forceFile();
        form.toolbarClicked(QStringLiteral("email"));
        EmailAlertWindow* email = form.emailAlertWindow();
        child<QCheckBox>(email, "enabled")->setChecked(true);
        child<QLineEdit>(email, "host")->setText(QStringLiteral("smtp.example.test"));
        child<QLineEdit>(email, "user")->setText(kUser);
        child<QLineEdit>(email, "password")->setText(kPassword);
        child<QLineEdit>(email, "from")->setText(kUser);
        child<QPlainTextEdit>(email, "to")->setPlainText(QStringLiteral("ops@example.test"));
        child<QPushButton>(email, "OKButton")->click();
        // A closed window may already be deleted or merely hidden, so both count as closed. The
        // pointer is asked for anew each time instead of being kept.
        QTRY_VERIFY(!form.emailAlertWindow() || !form.emailAlertWindow()->isVisible());

        form.toolbarClicked(QStringLiteral("photo"));
        PushAlertWindow* push = form.pushAlertWindow();
        child<QComboBox>(push, "platform")->setCurrentIndex(platform);
        child<QLineEdit>(push, "url")->setText(address);
        child<QLineEdit>(push, "secret")->setText(kRobotSecret);
        child<QPushButton>(push, "OKButton")->click();
        QTRY_VERIFY(!form.pushAlertWindow() || !form.pushAlertWindow()->isVisible());
        // One channel for the e-mail account and one for the robot. They are waited for because
        // they can be built only after the secret store has answered.
        QTRY_COMPARE(form.alerts()->center()->channels().size(), 2);

        // Opened again: the line saying where the secrets went; no secret shown.
        form.toolbarClicked(QStringLiteral("email"));
        QVERIFY(child<QLabel>(form.emailAlertWindow(), "fileNote")
                    ->text()
                    .contains(QStringLiteral("secrets.ini")));
        // The password box stays empty even though a password is stored; the note checked above is
        // what tells the operator where it went.
        QVERIFY(child<QLineEdit>(form.emailAlertWindow(), "password")->text().isEmpty());
        form.toolbarClicked(QStringLiteral("photo"));
        QCOMPARE(child<QLineEdit>(form.pushAlertWindow(), "url")->text(), masked);
        QVERIFY(!child<QListWidget>(form.pushAlertWindow(), "robots")
                     ->item(0)
                     ->text()
                     .contains(kToken));
        // Left as shown, the stored address stays.
        child<QPushButton>(form.pushAlertWindow(), "OKButton")->click();
        // The address box held bullets when OK was clicked. If they were saved as typed, the
        // stored address would be lost; the read from the secret store further down proves that it
        // was not.
        QTRY_VERIFY(!form.pushAlertWindow() || !form.pushAlertWindow()->isVisible());
        // Asks for the outbox to be saved before the window goes, so that what it writes is on
        // disk for the search as well.
        form.alerts()->saveOutbox();
    }
    const QString secrets = m_folder->path() + QStringLiteral("/secrets.ini");
    // The word struct is needed because stat is also the name of the function called below. The
    // empty braces set the variable to zero.
    struct stat info
    {
    };
    QCOMPARE(::stat(QFile::encodeName(secrets).constData(), &info), 0);
    // The mask drops the file type and keeps the permission bits: a regular file's mode 0100600
    // becomes 0600, readable and writable by its owner alone.
    QCOMPARE(info.st_mode & 0777, 0600u);
    const AlertSettings settings =
        AlertSettings::load(m_folder->path() + QStringLiteral("/duvidar.ini"));
    QVERIFY(settings.emailEnabled == false ||
            settings.email.host == QStringLiteral("smtp.example.test"));
    QCOMPARE(settings.robots.size(), 1);
    // The settings are loaded from duvidar.ini without the secret store, so the masked form is
    // what that file itself holds.
    QCOMPARE(settings.robots.first().settings.url, masked);
    FileSecretStore store(secrets);
    // The full address is kept under the robot's own key, counted from 0, while the file's
    // sections count from 1 ([Robot1]). This value has been through two savings, the second with
    // the masked text in the box.
    QCOMPARE(
        store.readNow({AlertSettings::robotAddressKey(0)}).value(AlertSettings::robotAddressKey(0)),
        address);

    // Without this flag the loop would also pass if secrets.ini had never been met on the way.
    bool sawSecretsFile = false;
    // Hidden files and subfolders are included, so a temporary or backup copy left by a save is
    // searched too.
    for (QDirIterator it(m_folder->path(), QDir::Files | QDir::Hidden,
                         QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString path = it.next();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The secrets must be found here in plain bytes. This also shows that the same search
        // would have found them in another file.
        if (path == secrets) {
            sawSecretsFile = true;
            QVERIFY(bytes.contains(kPassword.toUtf8()));
            QVERIFY(bytes.contains(kRobotSecret.toUtf8()));
            QVERIFY(bytes.contains(kToken.toUtf8()));
            continue;
        }
        // The path is given as the message so that a failure names the file that holds the secret.
        QVERIFY2(!bytes.contains(kPassword.toUtf8()), qPrintable(path));
        QVERIFY2(!bytes.contains(kRobotSecret.toUtf8()), qPrintable(path));
        QVERIFY2(!bytes.contains(kToken.toUtf8()), qPrintable(path));
    }
    QVERIFY(sawSecretsFile);
}

// A reminder of 0 means off and is stored as it is, while 3 minutes is raised to 5, the shortest
// allowed. 30 is kept unchanged. The button column picks the window, as both edit the same
// settings.
void TestAlertWindows::policyEdited_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("reminder");
    QTest::addColumn<int>("stored");
    QTest::newRow("e-mail window, reminder off") << "email" << 0 << 0;
    QTest::newRow("e-mail window, too short a reminder") << "email" << 3 << 5;
    QTest::newRow("phone window, half an hour") << "photo" << 30 << 30;
}

// Removes, adds and refuses maintenance windows in either alert window, then checks the saved file
// and the running alert center. The maintenance set for site 7 must come through although this
// window does not list it.
void TestAlertWindows::policyEdited()
{
    QFETCH(QString, button);
    QFETCH(int, reminder);
    QFETCH(int, stored);
    writeIni("[Alerts]\nreminderMinutes=10\n"
             "maintenance=daily 02:00-03:00, site=7 daily 01:00-02:00\n");
    MainWindow form(m_folder->path());
    form.alerts()->secrets()->forceFile();
    form.toolbarClicked(button);
    // The window may delete itself once closed.
    const QPointer<QDialog> window = button == QLatin1String("email")
                                         ? static_cast<QDialog*>(form.emailAlertWindow())
                                         : static_cast<QDialog*>(form.pushAlertWindow());
    // Both windows are held as QDialog because the rest of the test finds its controls by name,
    // and the names are the same in the two.
    QVERIFY(window);
    auto* list = child<QListWidget>(window, "maintenance");
    // Only the program-wide window is listed; the site's own is kept aside.
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->item(0)->text(), QStringLiteral(u"每天 02:00–03:00"));
    QCOMPARE(child<QSpinBox>(window, "reminderMinutes")->value(), 10);

    // The remove button works on the current row, so a row has to be chosen first.
    list->setCurrentRow(0);
    child<QPushButton>(window, "removeMaintenance")->click();
    // Kind 0 is a daily window with two times, and kind 1 is a single one with a start and an end
    // date. Each kind reads its own pair of boxes.
    child<QComboBox>(window, "maintenanceKind")->setCurrentIndex(0);
    child<QTimeEdit>(window, "maintenanceFrom")->setTime(QTime(22, 0));
    child<QTimeEdit>(window, "maintenanceTo")->setTime(QTime(23, 30));
    child<QPushButton>(window, "addMaintenance")->click();
    child<QComboBox>(window, "maintenanceKind")->setCurrentIndex(1);
    child<QDateTimeEdit>(window, "maintenanceStart")
        ->setDateTime(QDateTime(QDate(2026, 12, 24), QTime(22, 0)));
    child<QDateTimeEdit>(window, "maintenanceEnd")
        ->setDateTime(QDateTime(QDate(2026, 12, 25), QTime(1, 0)));
    child<QPushButton>(window, "addMaintenance")->click();
    // An end before its start adds nothing.
    child<QDateTimeEdit>(window, "maintenanceEnd")
        ->setDateTime(QDateTime(QDate(2026, 12, 24), QTime(21, 0)));
    child<QPushButton>(window, "addMaintenance")->click();
    // Two are left: the daily one and the single one. For the third click the start box still held
    // 22:00 on 24 December and the end was 21:00 that day, so the list did not grow.
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->item(1)->text(), QStringLiteral(u"一次 2026-12-24 22:00 至 2026-12-25 01:00"));
    child<QSpinBox>(window, "reminderMinutes")->setValue(reminder);
    child<QPushButton>(window, "OKButton")->click();
    QTRY_VERIFY(!window || !window->isVisible());

    const AlertSettings settings =
        AlertSettings::load(m_folder->path() + QStringLiteral("/duvidar.ini"));
    QCOMPARE(settings.reminderMinutes, stored);
    QStringList windows;
    for (const MaintenanceWindow& w : settings.maintenance)
        windows.append(w.toText());
    // The edited list comes first in its own order and the site's window follows. Had the save
    // written only what the list shows, the third entry would be missing.
    QCOMPARE(windows, QStringList({QStringLiteral("daily 22:00-23:30"),
                                   QStringLiteral("once 2026-12-24T22:00 2026-12-25T01:00"),
                                   QStringLiteral("site=7 daily 01:00-02:00")}));
    // The running center must take the new values without a restart. Its three windows are the two
    // listed here and the one of site 7.
    QCOMPARE(form.alerts()->center()->reminderMinutes(), stored);
    QCOMPARE(form.alerts()->center()->maintenance().size(), 3);
}

// The reverse of the alert windows: the site's own settings edit that site's maintenance and must
// leave the program-wide entry and other sites' entries alone.
void TestAlertWindows::siteMaintenanceFromSiteSettings()
{
    writeIni("[Alerts]\nmaintenance=daily 02:00-03:00, site=41 daily 01:00-02:00, "
             "site=42 daily 04:00-05:00\n");
    MainWindow form(m_folder->path());
    form.alerts()->secrets()->forceFile();
    const SiteRowRef row = form.session()->table()->append(
        QStringLiteral(u"站点"), QStringLiteral("http://site.example.test/"), QString());
    // The id ties this row to the "site=41" entry in the settings file, so it is set before the
    // site's settings are opened.
    form.session()->table()->setId(row, 41);
    form.openSiteSettings(row);
    QDialog* window = nullptr;
    // The main window is not asked for this dialog, so it is found among the application's
    // top-level windows by its object name.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("SiteSettingsWindow"))
            window = qobject_cast<QDialog*>(w);
    QVERIFY(window);
    auto* list = child<QListWidget>(window, "maintenance");
    QCOMPARE(list->count(), 1); // this site's only
    list->setCurrentRow(0);
    child<QPushButton>(window, "removeMaintenance")->click();
    child<QTimeEdit>(window, "maintenanceFrom")->setTime(QTime(22, 0));
    child<QTimeEdit>(window, "maintenanceTo")->setTime(QTime(22, 45));
    child<QPushButton>(window, "addMaintenance")->click();
    child<QPushButton>(window, "okButton")->click();
    // Loads the file again at each call, so the waiting comparison below sees the save as soon as
    // it is on disk.
    const auto windows = [this] {
        QStringList texts;
        for (const MaintenanceWindow& w :
             AlertSettings::load(m_folder->path() + QStringLiteral("/duvidar.ini")).maintenance)
            texts.append(w.toText());
        return texts;
    };
    // The entries that were not touched keep their order, and the site's new one is added at the
    // end, not in the place of the removed one.
    const QStringList expected{QStringLiteral("daily 02:00-03:00"),
                               QStringLiteral("site=42 daily 04:00-05:00"),
                               QStringLiteral("site=41 daily 22:00-22:45")};
    QTRY_COMPARE(windows(), expected);
    QTRY_COMPARE(form.alerts()->center()->maintenance().size(), 3);
    // 22:10 lies within site 41's new 22:00-22:45. For site 42 the same moment is outside both its
    // own 04:00-05:00 and the program-wide 02:00-03:00, so one site's window must not silence
    // another.
    QVERIFY(
        form.alerts()->center()->inMaintenance(41, QDateTime(QDate(2026, 12, 15), QTime(22, 10))));
    QVERIFY(
        !form.alerts()->center()->inMaintenance(42, QDateTime(QDate(2026, 12, 15), QTime(22, 10))));
}

// The platforms carry the token in different places, and the secret beside it differs too. WeCom
// has none, so its key is empty, and the general webhook keeps a whole header line under a header
// key instead of a signing secret.
void TestAlertWindows::addressOfAnOlderFileMovesToTheSecrets_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("path"); // on the loopback robot, token included
    QTest::addColumn<QString>("secretKey");
    QTest::addColumn<QString>("secret");
    QTest::newRow("dingtalk") << "dingtalk"
                              << "/dingtalk?access_token=" + kToken
                              << AlertSettings::robotSecretKey(0) << kRobotSecret;
    QTest::newRow("wecom") << "wecom"
                           << "/wecom?key=" + kToken << QString() << QString();
    QTest::newRow("feishu") << "feishu"
                            << "/feishu/" + kToken << AlertSettings::robotSecretKey(0)
                            << kRobotSecret;
    QTest::newRow("webhook") << "webhook"
                             << "/webhook/" + kToken << AlertSettings::robotHeaderKey(0)
                             << "X-Token: " + kRobotSecret;
}

// Starts from a settings file that holds the full address in clear. Merely building the main
// window must move it to the secrets and leave the masked form behind; then the window's test and
// an alert must both still reach the robot.
void TestAlertWindows::addressOfAnOlderFileMovesToTheSecrets()
{
    QFETCH(QString, platform);
    QFETCH(QString, path);
    QFETCH(QString, secretKey);
    QFETCH(QString, secret);
    ScriptServer server(QStringLiteral("robot_server.py"),
                        {ScriptServer::certificate(), ScriptServer::key(), kRobotSecret, kToken});
    QVERIFY2(server.start(), qPrintable(server.error()));
    const QString address = QStringLiteral("https://127.0.0.1:%1%2").arg(server.port()).arg(path);
    writeIni("[Push]\ncaFile=" + ScriptServer::certificate().toUtf8() +
             "\nrobots=1\n\n[Robot1]\nplatform=" + platform.toUtf8() + "\nurl=" + address.toUtf8() +
             "\n");
    // The signing secret is stored before the main window is built, so that it is there when the
    // channel is put together. A store that answers with an empty list has written the value.
    FileSecretStore store(m_folder->path() + QStringLiteral("/secrets.ini"));
    if (!secretKey.isEmpty())
        QVERIFY(store.writeNow({{secretKey, secret}}).isEmpty());

    MainWindow form(m_folder->path());
    // Nothing is clicked here. The move starts by itself and takes some turns of the event loop,
    // so the test waits until the token is out of the file.
    QTRY_VERIFY(!fileBytes(QStringLiteral("duvidar.ini")).contains(kToken.toUtf8()));
    // A plain check and not a wait: once the address has left duvidar.ini it must already be in
    // secrets.ini. If the order were the other way round, a stop in between would lose it.
    QVERIFY(fileBytes(QStringLiteral("secrets.ini")).contains(kToken.toUtf8()));
    // The expected mask is worked out with the platform's own rule, so one test body serves the
    // four platforms.
    const QString masked = WebhookAddress::masked(RobotKinds::fromKey(platform)->id(), address);
    QCOMPARE(AlertSettings::load(m_folder->path() + QStringLiteral("/duvidar.ini"))
                 .robots.value(0)
                 .settings.url,
             masked);
    QTRY_COMPARE(form.alerts()->center()->channels().size(), 1);

    // The window shows the masked address, and its test goes to the stored one.
    form.toolbarClicked(QStringLiteral("photo"));
    PushAlertWindow* window = form.pushAlertWindow();
    QCOMPARE(child<QLineEdit>(window, "url")->text(), masked);
    // The address box holds bullets at this point, so the test message can arrive only if the
    // window takes the address from the secret store.
    child<QPushButton>(window, "testButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(window->statusText().contains(QStringLiteral(u"已接受测试消息")),
                             20000);

    // So do the alerts themselves.
    const SiteRowRef row = form.session()->table()->append(
        QStringLiteral(u"站点"), QStringLiteral("http://site.example.test/"), QString());
    form.session()->table()->setId(row, 41);
    // An outage is announced by two signals, the change of state and the alarm. They carry the
    // same site, time and reason, as they would for one real failure.
    SiteStateChange change;
    change.site = row->id;
    change.at = QDateTime::currentDateTime();
    change.from = SiteHealth::Up;
    change.to = SiteHealth::Down;
    change.reason = QStringLiteral(u"连接超时");
    emit form.session()->events()->stateChanged(change);
    AlarmRaised alarm;
    alarm.site = row->id;
    alarm.at = change.at;
    alarm.reason = change.reason;
    emit form.session()->events()->alarmRaised(alarm);
    // Asks the center to send what it has gathered now, without leaving the moment to its own
    // timing.
    form.alerts()->center()->flush();
    // Two requests: the window's test message and one alert. The state change and the alarm
    // together make a single message, not two.
    QTRY_COMPARE_WITH_TIMEOUT(server.received().size(), 2, 20000);
    for (const QJsonObject& request : server.received())
        QVERIFY(request.value(QStringLiteral("ok")).toBool());
}

// An alert that cannot go yet is in the outbox soon after, without anyone
// asking, and the file goes once nothing waits; the writing is done off the
// window's thread and is finished before the service is gone.
void TestAlertWindows::outboxFollowsTheQueue()
{
    // Nothing is expected to listen on port 1 of the loopback address, so a delivery fails quickly
    // and the alert stays in the queue.
    writeIni("[Push]\nrobots=1\n[Robot1]\nplatform=webhook\nurl=https://127.0.0.1:1/hook\n");
    const QString outbox = m_folder->path() + QStringLiteral("/outbox.json");
    {
        MainWindow form(m_folder->path());
        form.alerts()->secrets()->forceFile();
        // The channels are built again after the switch to the file store, so that they do not
        // depend on the store used at start.
        form.alerts()->reload();
        SiteEvents* events = form.session()->events();
        AlertCenter* center = form.alerts()->center();
        // The robot's address comes from the secret store, which answers later.
        QTRY_COMPARE(center->channels().size(), 1);
        // Reports one site as down and returns when its alert is waiting. The count must be
        // exactly 1, so the queue has to be empty before each use.
        const auto siteDown = [&](SiteId site) {
            // With pauses of a minute no second try happens during the test, and the alert stays
            // in the queue. They are set in the helper so that they also hold after reload() has
            // built the channels anew.
            center->setRetryPausesMs({60000, 60000});
            SiteStateChange change;
            change.site = site;
            change.at = QDateTime::currentDateTime();
            change.from = SiteHealth::Up;
            change.to = SiteHealth::Down;
            change.reason = QStringLiteral(u"连接超时");
            emit events->stateChanged(change);
            AlarmRaised alarm;
            alarm.site = site;
            alarm.at = change.at;
            alarm.reason = change.reason;
            emit events->alarmRaised(alarm);
            center->flush();
            QTRY_COMPARE(center->waitingCount(), 1);
        };
        siteDown(7);
        // The test has not asked for a save at this point; the file has to appear because an alert
        // is waiting.
        QTRY_VERIFY(QFile::exists(outbox));
        QVERIFY(fileBytes(QStringLiteral("outbox.json")).contains("outbox"));
        // Nothing waits any more: the file keeps only the outage told.
        center->clearChannels();
        form.alerts()->saveOutbox();
        // The writing is done on another thread, so the file may still show the earlier state for
        // a moment; it is read again until the entries are gone.
        QTRY_VERIFY(AlertOutbox::read(outbox).entries.isEmpty());
        // Outages are kept apart from the waiting messages. Emptying the queue leaves the one of
        // site 7 in the file.
        QCOMPARE(AlertOutbox::read(outbox).outages.size(), 1);
        // Waiting again as the window closes: the last state is on disk.
        form.alerts()->reload();
        QTRY_COMPARE(center->channels().size(), 1);
        // A second site is used because site 7 is already known to be down. The block ends right
        // after this without a save being asked for, so closing the window has to finish the
        // writing.
        siteDown(8);
    }
    QVERIFY(QFile::exists(outbox));
}

// The rows turn on whether the box holds the usual port of the method shown before. If it does,
// the port belongs to the method and is replaced; if not, it is the operator's own and stays.
void TestAlertWindows::portFollowsOnlyItsMethod_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<int>("typed"); // 0: none
    QTest::addColumn<QList<int>>("chosen");
    QTest::addColumn<int>("port");
    // Methods as listed: SSL/TLS (465), STARTTLS (587), none (25).
    QTest::newRow("usual port follows the method") << QByteArray() << 0 << QList<int>{1} << 587;
    // The box goes from 465 to 25, then to 587 and back to 25, since each new value is again the
    // usual port of the method just chosen.
    QTest::newRow("and follows again") << QByteArray() << 0 << QList<int>{2, 1, 2} << 25;
    QTest::newRow("typed port kept without encryption")
        << QByteArray() << 8025 << QList<int>{2} << 8025;
    // 2525 is not the usual port of any of the three methods, so it survives the changes,
    // including the return to the first one.
    QTest::newRow("typed port kept through several methods")
        << QByteArray() << 2525 << QList<int>{2, 1, 0} << 2525;
    // Only the value counts, not the typing: 465 is what SSL/TLS uses anyway, so the step to
    // STARTTLS still turns it into 587.
    QTest::newRow("typing the usual port of the method is not typing")
        << QByteArray() << 465 << QList<int>{1} << 587;
    // The same rule holds for a port read from the file. 8025 is not the 587 of STARTTLS and stays
    // when encryption is switched off, while the 587 of the next row becomes 25.
    QTest::newRow("stored port kept")
        << QByteArray("[Email]\nport=8025\nsecurity=starttls\n") << 0 << QList<int>{2} << 8025;
    QTest::newRow("stored usual port follows")
        << QByteArray("[Email]\nport=587\nsecurity=starttls\n") << 0 << QList<int>{2} << 25;
}

// Choosing 加密方式 changes the port only while the port box holds the usual
// port of the method shown before.
void TestAlertWindows::portFollowsOnlyItsMethod()
{
    QFETCH(QByteArray, ini);
    QFETCH(int, typed);
    QFETCH(QList<int>, chosen);
    QFETCH(int, port);
    if (!ini.isEmpty())
        writeIni(ini);
    MainWindow form(m_folder->path());
    form.toolbarClicked(QStringLiteral("email"));
    EmailAlertWindow* window = form.emailAlertWindow();
    QVERIFY(window);
    auto* portBox = child<QSpinBox>(window, "port");
    if (typed != 0) {
        // The digits must replace the number in the box. Without the selection they would be typed
        // into the one already there.
        portBox->selectAll();
        QTest::keyClicks(portBox, QString::number(typed));
        QCOMPARE(portBox->value(), typed);
    }
    auto* security = child<QComboBox>(window, "security");
    // A key press moves one line, so a step from the first method to the last passes through the
    // middle one. The port then goes from 465 through 587 to 25 and must follow at both presses.
    for (const int method : chosen) {
        // As the operator picks it: with the keys, which tell the window.
        while (security->currentIndex() < method)
            QTest::keyClick(security, Qt::Key_Down);
        while (security->currentIndex() > method)
            QTest::keyClick(security, Qt::Key_Up);
        QCOMPARE(security->currentIndex(), method);
    }
    QCOMPARE(portBox->value(), port);
    // The box and the values that the window reports for its settings must agree.
    QCOMPARE(window->fields().port, port);
}

// An empty text means that no settings file is written at all. The three rows end in the same
// state, with no maintenance windows, but reach it from no file, from an empty value and by
// removing the last entry.
void TestAlertWindows::noEmptyValueWritten_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::newRow("no file") << QByteArray();
    // As earlier versions wrote an empty list.
    QTest::newRow("older file with an empty list")
        << QByteArray("[Alerts]\nmaintenance=@Invalid()\nreminderMinutes=0\n");
    QTest::newRow("a window removed") << QByteArray("[Alerts]\nmaintenance=daily 02:00-03:00\n");
}

// An empty list of maintenance windows leaves no "@Invalid()" in the file,
// and an older file that holds one reads as no windows.
void TestAlertWindows::noEmptyValueWritten()
{
    QFETCH(QByteArray, ini);
    if (!ini.isEmpty())
        writeIni(ini);
    MainWindow form(m_folder->path());
    form.alerts()->secrets()->forceFile();
    form.toolbarClicked(QStringLiteral("photo"));
    // The window may delete itself after OK; the guarded pointer then becomes null instead of
    // dangling.
    const QPointer<QDialog> window = form.pushAlertWindow();
    QVERIFY(window);
    auto* list = child<QListWidget>(window, "maintenance");
    // Only the last row has an entry to remove. In the others the list must be empty from the
    // start, also where the file holds the empty value.
    if (ini.contains("daily")) {
        QCOMPARE(list->count(), 1);
        list->setCurrentRow(0);
        child<QPushButton>(window, "removeMaintenance")->click();
    }
    QCOMPARE(list->count(), 0);
    child<QPushButton>(window, "OKButton")->click();
    QTRY_VERIFY(!window || !window->isVisible());
    const QByteArray written = fileBytes(QStringLiteral("duvidar.ini"));
    // The group must be there: otherwise the next check would pass simply because nothing had been
    // saved.
    QVERIFY2(written.contains("[Alerts]"), written.constData());
    QVERIFY2(!written.contains("@Invalid"), written.constData());
    QVERIFY(AlertSettings::load(m_folder->path() + QStringLiteral("/duvidar.ini"))
                .maintenance.isEmpty());
    // The running center has to agree with the file, so an empty value must not turn into an entry
    // there either.
    QVERIFY(form.alerts()->center()->maintenance().isEmpty());
}

// A channel that fails says so in the main window's status bar, with when it
// is tried again, until a message gets through.
// A robot of a kind this version does not know is not sent to as a webhook:
// the status bar names it, the window shows it as unknown, and the window's
// kinds are the list's.
void TestAlertWindows::unknownRobotKindRefused()
{
    // The unknown kind comes first and a known one second, so the test also shows that one bad
    // entry does not stop the robots after it.
    writeIni("[Push]\nrobots=2\n[Robot1]\nplatform=pushdeer\nurl=https://127.0.0.1:1/message/push\n"
             "[Robot2]\nplatform=wecom\nurl=https://127.0.0.1:1/send?key=k\n");
    MainWindow form(m_folder->path());
    form.alerts()->secrets()->forceFile();
    form.alerts()->reload();
    AlertCenter* center = form.alerts()->center();
    // One channel out of two robots: the first is left out rather than sent to in some default
    // way.
    QTRY_COMPARE(center->channels().size(), 1);
    QCOMPARE(center->channels().first()->title(), QStringLiteral(u"企业微信机器人"));
    // The message counts robots from 1, as the section names in the file do.
    QCOMPARE(form.alerts()->lastFailure(),
             QStringLiteral(u"机器人 1 的类型“pushdeer”无法识别，未启用"));

    form.toolbarClicked(QStringLiteral("photo"));
    PushAlertWindow* window = form.pushAlertWindow();
    QVERIFY(window);
    auto* platform = child<QComboBox>(window, "platform");
    const QList<const RobotKind*> kinds = RobotKinds::all();
    QCOMPARE(platform->count(), kinds.size());
    // The window's list must have the same kinds in the same order as RobotKinds::all(), so a kind
    // added there shows up here without a change to this test.
    for (int i = 0; i < kinds.size(); ++i)
        QCOMPARE(platform->itemText(i), kinds.at(i)->title());
    auto* robots = child<QListWidget>(window, "robots");
    QVERIFY2(robots->item(0)->text().startsWith(QStringLiteral(u"未知类型“pushdeer”")),
             qPrintable(robots->item(0)->text()));
    // No kind is selected. If the box fell back to its first entry, pressing OK could turn the
    // unknown robot into one of that kind.
    QCOMPARE(platform->currentIndex(), -1);
    // Closed without saving, so the unknown entry in the file is left as it was.
    window->reject();
}

void TestAlertWindows::failingChannelInStatusBar()
{
    ScriptServer server(QStringLiteral("robot_server.py"),
                        {ScriptServer::certificate(), ScriptServer::key(), kRobotSecret});
    QVERIFY2(server.start(), qPrintable(server.error()));
    // The number at the end of the path goes with the three requests expected below: the early
    // tries fail and the third gets through.
    writeIni("[Push]\ncaFile=" + ScriptServer::certificate().toUtf8() +
             "\nrobots=1\n[Robot1]\nplatform=wecom\nurl=https://127.0.0.1:" +
             QByteArray::number(server.port()) + "/flaky/2\n");
    MainWindow form(m_folder->path());
    form.alerts()->secrets()->forceFile();
    form.alerts()->reload();
    AlertCenter* center = form.alerts()->center();
    QTRY_COMPARE(center->channels().size(), 1);
    // One pause is given and serves for both retries. 400 ms is short enough for them to fit into
    // the waits below, and long enough for the failure text to be seen before the next try clears
    // it.
    center->setRetryPausesMs({400});
    auto* notice = form.findChild<QLabel*>(QStringLiteral("js1"));
    QVERIFY(notice);
    // Taken before anything fails, so the test can tell that the panel gets its own text back and
    // is not merely cleared.
    const QString before = notice->text();
    QStringList shown;
    // Records the label's text at each change of the failure. Slots run in the order they were
    // connected, and this one is connected after the window was built, so it reads what the window
    // has just put there.
    connect(form.alerts(), &AlertService::failureChanged, this,
            [&shown, notice] { shown.append(notice->text()); });
    const SiteRowRef row = form.session()->table()->append(
        QStringLiteral(u"站点"), QStringLiteral("http://site.example.test/"), QString());
    form.session()->table()->setId(row, 41);
    AlarmRaised alarm;
    alarm.site = row->id;
    alarm.at = QDateTime::currentDateTime();
    alarm.reason = QStringLiteral(u"连接超时");
    emit form.session()->events()->alarmRaised(alarm);
    center->flush();
    QTRY_VERIFY_WITH_TIMEOUT(
        notice->text().startsWith(QStringLiteral(u"企业微信机器人报警发送失败：")), 10000);
    QVERIFY2(notice->text().contains(QStringLiteral("300001")), qPrintable(notice->text()));
    QVERIFY2(notice->text().contains(QStringLiteral(u"再试")), qPrintable(notice->text()));
    // The text the window reports as its status and the label on the panel must be the same.
    QCOMPARE(form.statusText(), notice->text());
    // The first try and two retries. The panel's own text comes back only after the one that
    // succeeded, so it is waited for separately.
    QTRY_COMPARE_WITH_TIMEOUT(server.received().size(), 3, 10000);
    QTRY_COMPARE(notice->text(), before);
    // The tries' words, then the panel's own again.
    QVERIFY(shown.size() >= 2);
    QCOMPARE(shown.last(), before);
    // The service must forget the failure too, not only the label.
    QVERIFY(form.alerts()->lastFailure().isEmpty());
}

// The three rows give three different outcomes for the same server: reached, refused because of
// its certificate, and stopped because the chosen file cannot be used.
void TestAlertWindows::robotsTrustTheChosenAuthority_data()
{
    QTest::addColumn<QString>("caFile"); // "ca": the robot server's authority, "none", "missing"
    QTest::addColumn<QString>("status");
    QTest::newRow("chosen authority") << "ca" << QStringLiteral(u"钉钉机器人已接受测试消息");
    QTest::newRow("none: the system's only") << "none" << QStringLiteral(u"测试发送失败：证书");
    QTest::newRow("a file that is not there") << "missing" << QStringLiteral(u"证书文件 ");
}

// The robots' authority file is chosen in 电话报警 with "浏览…": a robot
// server whose certificate only that authority signed is reached through it
// and not without it, and "确定" keeps it as [Push]/caFile.
void TestAlertWindows::robotsTrustTheChosenAuthority()
{
    QFETCH(QString, caFile);
    QFETCH(QString, status);
    // The test makes its own authority and a server certificate signed by it. Elsewhere the
    // server's certificate itself is named as trusted; here the trust has to go through the
    // signing authority.
    QTemporaryDir pki;
    QVERIFY(TestAuthority::make(pki.path()));
    const QString ca = pki.filePath(QStringLiteral("ca.pem"));
    ScriptServer server(QStringLiteral("robot_server.py"),
                        {pki.filePath(QStringLiteral("chain.pem")),
                         pki.filePath(QStringLiteral("leaf.key")), kRobotSecret});
    QVERIFY2(server.start(), qPrintable(server.error()));

    MainWindow form(m_folder->path());
    form.alerts()->secrets()->forceFile();
    form.toolbarClicked(QStringLiteral("photo"));
    const QPointer<PushAlertWindow> window = form.pushAlertWindow();
    QVERIFY(window);
    child<QComboBox>(window, "platform")->setCurrentIndex(0);
    child<QLineEdit>(window, "url")
        ->setText(
            QStringLiteral("https://127.0.0.1:%1/dingtalk?access_token=t").arg(server.port()));
    child<QLineEdit>(window, "secret")->setText(kRobotSecret);
    auto* box = child<QLineEdit>(window, "caFile");
    // There is no settings file in this row's folder, so no authority is chosen at first.
    QCOMPARE(box->text(), QString());
    if (caFile == QLatin1String("ca")) {
        child<QPushButton>(window, "caFileBrowse")->click();
        QFileDialog* chooser = nullptr;
        // The click returns before the file dialog is there, so it is waited for. The pointer is
        // assigned inside the condition, which keeps the dialog found by the last try; the extra
        // parentheses mark the assignment as meant.
        QTRY_VERIFY((chooser = window->findChild<QFileDialog*>(QStringLiteral("caFileChooser"))));
        chooser->selectFile(ca);
        // accept() is protected in QFileDialog but public in QDialog. As it is virtual, the call
        // through the base class still runs the file dialog's own version.
        static_cast<QDialog*>(chooser)->accept(); // as its 打开 button
        // Compared as files and not as texts, because the dialog may write the same path in
        // another way.
        QCOMPARE(QFileInfo(box->text()), QFileInfo(ca));
    } else if (caFile == QLatin1String("missing")) {
        box->setText(pki.filePath(QStringLiteral("gone.pem")));
    }
    child<QPushButton>(window, "testButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(window->statusText().startsWith(status), 20000);
    if (caFile == QLatin1String("missing")) {
        // The missing file is noticed before anything is sent. The server has seen no request, so
        // there was no attempt without the chosen authority.
        QVERIFY(server.received().isEmpty());
        child<QPushButton>(window, "OKButton")->click();
        QVERIFY(window && window->isVisible()); // refused, nothing kept
        QVERIFY(!fileBytes(QStringLiteral("duvidar.ini")).contains("gone.pem"));
        return;
    }
    // The row without an authority is saved too, although its test message failed: OK does not
    // depend on the outcome of the test.
    child<QPushButton>(window, "OKButton")->click();
    QTRY_VERIFY(!window || !window->isVisible());
    const QSettings ini(m_folder->path() + QStringLiteral("/duvidar.ini"), QSettings::IniFormat);
    const QString kept = ini.value(QStringLiteral("Push/caFile")).toString();
    if (caFile == QLatin1String("ca"))
        QCOMPARE(QFileInfo(kept), QFileInfo(ca));
    else
        QVERIFY(kept.isEmpty());
    // The service's settings in memory must match the value read back from the file, the empty one
    // included.
    QCOMPARE(form.alerts()->settings().robotCaFile, kept);
}

// Each kind is in the part of its audience, listed from the kinds' own
// descriptions; choosing another kind moves the channel to that part.
void TestAlertWindows::kindsInTheirParts()
{
    MainWindow form(m_folder->path());
    form.toolbarClicked(QStringLiteral("photo"));
    PushAlertWindow* window = form.pushAlertWindow();
    auto* phones = child<QListWidget>(window, "phoneChannels");
    auto* robots = child<QListWidget>(window, "robots");
    QCOMPARE(robots->count(), 1); // the empty one to fill in
    QCOMPARE(phones->count(), 0);
    child<QPushButton>(window, "addPhoneButton")->click();
    QCOMPARE(phones->count(), 1);
    // Two channels in all: the empty robot and the new phone channel. The count covers both lists.
    QCOMPARE(window->robotCount(), 2);
    auto* platform = child<QComboBox>(window, "platform");
    // The entries carry the platform's number as their data, so a kind is looked up by its number
    // and the test does not depend on the order in the list.
    const RobotKind& shown = RobotKinds::of(RobotPlatform(platform->currentData().toInt()));
    QCOMPARE(shown.audience(), RobotKind::Audience::Phone);
    QVERIFY(phones->item(0)->text().startsWith(shown.title()));
    // A group robot chosen for it: it moves to the robots' part.
    platform->setCurrentIndex(platform->findData(int(RobotPlatform::WeCom)));
    // Setting the index from code does not emit activated(), which Qt sends when a user picks an
    // entry. It is emitted by hand so that the window sees a complete choice.
    emit platform->activated(platform->currentIndex());
    QCOMPARE(phones->count(), 0);
    QCOMPARE(robots->count(), 2);
    // A call's kind offers only a site's failure to be sent.
    platform->setCurrentIndex(platform->findData(int(RobotPlatform::AliyunVoice)));
    // The permitted kinds of message follow from the platform chosen: an outage can be sent as a
    // call, while a recovery or a reminder cannot, and their boxes are disabled.
    QVERIFY(child<QCheckBox>(window, "kind_down")->isEnabled());
    QVERIFY(!child<QCheckBox>(window, "kind_up")->isEnabled());
    QVERIFY(!child<QCheckBox>(window, "kind_reminder")->isEnabled());
    // Asks whether the field would be visible if the window were, so hidden fields are told apart
    // without regard to the window's own state on screen.
    QVERIFY(child<QLineEdit>(window, "field_calledNumbers")->isVisibleTo(window));
    QVERIFY(!child<QLineEdit>(window, "field_uids")->isVisibleTo(window));
    // The key's id is treated as a secret as well and is not shown while it is typed.
    QCOMPARE(child<QLineEdit>(window, "field_accessKeyId")->echoMode(), QLineEdit::Password);
    window->reject();
}

// The server is started with "testSecretKey", so the second row signs with a key that the server
// does not expect and must get the platform's signature error in readable words.
void TestAlertWindows::phoneChannelFromItsWindow_data()
{
    QTest::addColumn<QString>("secretKey");
    QTest::addColumn<QString>("status");
    QTest::newRow("taken") << "testSecretKey"
                           << QStringLiteral(u"腾讯云短信已接受测试消息，请查看手机。");
    QTest::newRow("wrong SecretKey")
        << "otherKey"
        << QStringLiteral(
               u"测试发送失败：腾讯云签名不匹配，请检查 SecretKey（AuthFailure.SignatureFailure");
}

// A text message set up in its window reaches its platform and reads its
// answer; saved, its secrets are in the secrets' file only, and the
// window shows the plain fields again and the secret ones empty.
void TestAlertWindows::phoneChannelFromItsWindow()
{
    QFETCH(QString, secretKey);
    QFETCH(QString, status);
    // One value is used to start the server, to fill in the field and later to search the settings
    // file.
    const QString secretId = QStringLiteral("AKIDwindowSecretId77");
    ScriptServer server(QStringLiteral("tencent_server.py"),
                        {ScriptServer::certificate(), ScriptServer::key(), secretId,
                         QStringLiteral("testSecretKey")});
    QVERIFY2(server.start(), qPrintable(server.error()));
    writeIni("[Push]\ncaFile=" + ScriptServer::certificate().toUtf8() + "\n");
    {
        MainWindow form(m_folder->path());
        form.alerts()->secrets()->forceFile();
        form.toolbarClicked(QStringLiteral("photo"));
        PushAlertWindow* window = form.pushAlertWindow();
        // With the empty robot gone, the phone channel is the first one, and its secrets are kept
        // under index 0, where the end of the test looks for them.
        child<QPushButton>(window, "removeButton")->click(); // the empty robot
        child<QPushButton>(window, "addPhoneButton")->click();
        auto* platform = child<QComboBox>(window, "platform");
        platform->setCurrentIndex(platform->findData(int(RobotPlatform::TencentSms)));
        child<QLineEdit>(window, "url")
            ->setText(QStringLiteral("https://127.0.0.1:%1/").arg(server.port()));
        child<QLineEdit>(window, "secret")->setText(secretKey);
        // The object names are "field_" and the field's own key. The key without the prefix, such
        // as secretId, is the one that robotFieldKey() is given below.
        const std::pair<const char*, QString> fields[] = {
            {"field_secretId", secretId},
            {"field_sdkAppId", QStringLiteral("1400000001")},
            {"field_signName", QStringLiteral(u"县网站监测")},
            {"field_templateId", QStringLiteral("1000")},
            {"field_phoneNumbers", QStringLiteral("13800000000")},
            {"field_templateParams", QStringLiteral("{{site}},{{status}}")}};
        for (const auto& [name, value] : fields)
            child<QLineEdit>(window, name)->setText(value);
        child<QPushButton>(window, "testButton")->click();
        QTRY_VERIFY_WITH_TIMEOUT(window->statusText().startsWith(status), 20000);
        QVERIFY(!window->statusText().contains(secretKey));
        // The row with the wrong key is saved as well: a failed test message does not keep the
        // settings from being stored.
        child<QPushButton>(window, "OKButton")->click();
        QTRY_VERIFY(!form.pushAlertWindow() || !form.pushAlertWindow()->isVisible());
        QTRY_COMPARE(form.alerts()->center()->channels().size(), 1);
        // The channel takes its recipient from the phone numbers entered above.
        QCOMPARE(form.alerts()->center()->channels().first()->recipient(),
                 QStringLiteral("13800000000"));
        form.toolbarClicked(QStringLiteral("photo"));
        // The pointer is fetched again, since the window that was closed may have been deleted.
        window = form.pushAlertWindow();
        QCOMPARE(child<QListWidget>(window, "phoneChannels")->count(), 1);
        QCOMPARE(child<QLineEdit>(window, "field_signName")->text(), QStringLiteral(u"县网站监测"));
        // An empty box stands for a stored secret that is not shown, unlike the signature name
        // above, which is plain and comes back as entered.
        QVERIFY(child<QLineEdit>(window, "field_secretId")->text().isEmpty());
        window->reject();
        form.alerts()->saveOutbox();
    }
    const QByteArray ini = fileBytes(QStringLiteral("duvidar.ini"));
    // Both the id and the key are looked for. The file's text is the message, so a failure shows
    // where the secret stands.
    QVERIFY2(!ini.contains(secretId.toUtf8()) && !ini.contains(secretKey.toUtf8()),
             ini.constData());
    // The channel itself must be in the file; otherwise the absence of the secrets would prove
    // nothing.
    QVERIFY(ini.contains("platform=tencentsms"));
    FileSecretStore store(m_folder->path() + QStringLiteral("/secrets.ini"));
    // Read with a store of its own after the window is gone, so the values come from the file and
    // not from the program's memory.
    const SecretStore::Values values =
        store.readNow({AlertSettings::robotFieldKey(0, QStringLiteral("secretId")),
                       AlertSettings::robotSecretKey(0)});
    QCOMPARE(values.value(AlertSettings::robotFieldKey(0, QStringLiteral("secretId"))), secretId);
    QCOMPARE(values.value(AlertSettings::robotSecretKey(0)), secretKey);
}

// Supplies main() with a QApplication, which the widgets need. The test class is declared in a
// source file and not in a header, so the output of moc for it is included below.
QTEST_MAIN(TestAlertWindows)
#include "tst_alertwindows.moc"
