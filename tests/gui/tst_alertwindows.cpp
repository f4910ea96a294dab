// The two alert windows, offscreen, against the loopback mail server and
// robots; and where their secrets end up.
#include "AlertService.h"
#include "KeychainSecretStore.h"
#include "MainWindow.h"
#include "MessageBox.h"
#include "alerts/AlertCenter.h"
#include "alerts/AlertSettings.h"
#include "dialogs/EmailAlertWindow.h"
#include "dialogs/PushAlertWindow.h"
#include "support/ScriptServer.h"
#include "support/TestFolder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

#include <memory>
#include <sys/stat.h>

namespace {

const QString kPassword = QStringLiteral("smtp-auth-code-7731");
const QString kRobotSecret = QStringLiteral("SECwindow-robot-secret-5512");
const QString kUser = QStringLiteral("alerts@example.test");

template <typename T> T* child(QWidget* window, const char* name)
{
    T* w = window->findChild<T*>(QString::fromLatin1(name));
    if (!w)
        qFatal("no child %s", name);
    return w;
}

} // namespace

class TestAlertWindows : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void emailTestSend_data();
    void emailTestSend();
    void robotTestSend_data();
    void robotTestSend();
    void secretsStayInTheirFile();

private:
    void writeIni(const QByteArray& text);
    std::unique_ptr<TestFolder> m_folder;
};

void TestAlertWindows::init()
{
    m_folder = std::make_unique<TestFolder>();
    MessageBox::setHandler([](const QString&) {});
}

void TestAlertWindows::cleanup()
{
    m_folder.reset();
}

void TestAlertWindows::writeIni(const QByteArray& text)
{
    QFile ini(m_folder->path() + QStringLiteral("/duvidar.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write(text);
}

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
    QTest::newRow("no encryption to a remote server")
        << kPassword << "smtp.example.test" << 2 << QStringLiteral(u"不加密的连接只能用于本机");
}

void TestAlertWindows::emailTestSend()
{
    QFETCH(QString, password);
    QFETCH(QString, host);
    QFETCH(int, security);
    QFETCH(QString, status);
    if (password != kPassword)
        QSKIP("the loopback mail server leaves a refused login unanswered until the time-out");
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
    child<QSpinBox>(window, "port")->setValue(server.port());
    child<QLineEdit>(window, "user")->setText(kUser);
    child<QLineEdit>(window, "password")->setText(password);
    QCOMPARE(child<QLineEdit>(window, "password")->echoMode(), QLineEdit::Password);
    child<QLineEdit>(window, "from")->setText(kUser);
    child<QPlainTextEdit>(window, "to")->setPlainText(QStringLiteral("ops@example.test"));
    child<QLineEdit>(window, "caFile")->setText(ScriptServer::certificate());
    QPushButton* test = child<QPushButton>(window, "testButton");
    QCOMPARE(test->text(), QStringLiteral(u"发送测试邮件"));
    test->click();
    QTRY_VERIFY_WITH_TIMEOUT(window->statusText().startsWith(status), 20000);
    QVERIFY(!window->statusText().contains(password));
}

void TestAlertWindows::robotTestSend_data()
{
    QTest::addColumn<QString>("secret");
    QTest::addColumn<QString>("status");
    QTest::newRow("sent") << kRobotSecret << QStringLiteral(u"测试消息已发送");
    QTest::newRow("wrong secret")
        << "SECwrong"
        << QStringLiteral(
               u"测试消息发送失败：签名不匹配，请检查加签密钥（errcode 310000 sign not match）");
}

void TestAlertWindows::robotTestSend()
{
    QFETCH(QString, secret);
    QFETCH(QString, status);
    ScriptServer server(QStringLiteral("robot_server.py"),
                        {ScriptServer::certificate(), ScriptServer::key(), kRobotSecret});
    QVERIFY2(server.start(), qPrintable(server.error()));
    writeIni("[Push]\ncaFile=" + ScriptServer::certificate().toUtf8() + "\n");

    MainWindow form(m_folder->path());
    form.toolbarClicked(QStringLiteral("photo"));
    PushAlertWindow* window = form.pushAlertWindow();
    QVERIFY(window);
    QCOMPARE(window->objectName(), QStringLiteral("PushAlertWindow"));
    QCOMPARE(window->windowTitle(), QStringLiteral(u"电话报警"));
    QCOMPARE(window->robotCount(), 1); // an empty robot to fill in
    child<QComboBox>(window, "platform")->setCurrentIndex(0);
    child<QLineEdit>(window, "url")
        ->setText(
            QStringLiteral("https://127.0.0.1:%1/dingtalk?access_token=t").arg(server.port()));
    child<QLineEdit>(window, "secret")->setText(secret);
    QPushButton* test = child<QPushButton>(window, "testButton");
    QCOMPARE(test->text(), QStringLiteral(u"发送测试消息"));
    test->click();
    QTRY_VERIFY_WITH_TIMEOUT(window->statusText().startsWith(status), 20000);
    QVERIFY(!window->statusText().contains(secret));
}

void TestAlertWindows::secretsStayInTheirFile()
{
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
        QTRY_VERIFY(!form.emailAlertWindow() || !form.emailAlertWindow()->isVisible());

        form.toolbarClicked(QStringLiteral("photo"));
        PushAlertWindow* push = form.pushAlertWindow();
        child<QLineEdit>(push, "url")->setText(QStringLiteral("https://robot.example.test/send"));
        child<QLineEdit>(push, "secret")->setText(kRobotSecret);
        child<QPushButton>(push, "OKButton")->click();
        QTRY_VERIFY(!form.pushAlertWindow() || !form.pushAlertWindow()->isVisible());
        QTRY_COMPARE(form.alerts()->center()->channels().size(), 2);

        // Opened again: the line saying where the secrets went; no secret shown.
        form.toolbarClicked(QStringLiteral("email"));
        QVERIFY(child<QLabel>(form.emailAlertWindow(), "fileNote")
                    ->text()
                    .contains(QStringLiteral("secrets.ini")));
        QVERIFY(child<QLineEdit>(form.emailAlertWindow(), "password")->text().isEmpty());
        form.alerts()->saveOutbox();
    }
    const QString secrets = m_folder->path() + QStringLiteral("/secrets.ini");
    struct stat info
    {
    };
    QCOMPARE(::stat(QFile::encodeName(secrets).constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, 0600u);
    const AlertSettings settings =
        AlertSettings::load(m_folder->path() + QStringLiteral("/duvidar.ini"));
    QVERIFY(settings.emailEnabled == false ||
            settings.email.host == QStringLiteral("smtp.example.test"));
    QCOMPARE(settings.robots.size(), 1);

    bool sawSecretsFile = false;
    for (QDirIterator it(m_folder->path(), QDir::Files | QDir::Hidden,
                         QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString path = it.next();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        if (path == secrets) {
            sawSecretsFile = true;
            QVERIFY(bytes.contains(kPassword.toUtf8()));
            QVERIFY(bytes.contains(kRobotSecret.toUtf8()));
            continue;
        }
        QVERIFY2(!bytes.contains(kPassword.toUtf8()), qPrintable(path));
        QVERIFY2(!bytes.contains(kRobotSecret.toUtf8()), qPrintable(path));
    }
    QVERIFY(sawSecretsFile);
}

QTEST_MAIN(TestAlertWindows)
#include "tst_alertwindows.moc"
