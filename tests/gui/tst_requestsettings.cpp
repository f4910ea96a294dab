// "请求" in 网站设置… and "代理服务器" in 检查设置: what the operator sets is
// kept (the secrets in the secret store, never in any other file), comes
// back after a restart, and the checks ask as it says.
#include "AlertService.h"
#include "KeychainSecretStore.h"
#include "MainWindow.h"
#include "MessageBox.h"
#include "ModelCells.h"
#include "PrivateBus.h"
#include "SiteTableModel.h"
#include "dialogs/MonitorSettingsWindow.h"
#include "dialogs/SiteSettingsWindow.h"
#include "fetch/FetchSettings.h"
#include "fetch/PageFetcher.h"
#include "monitor/MonitorSession.h"
#include "monitor/SiteCheck.h"
#include "sites/DataFolder.h"
#include "sites/SiteFile.h"
#include "sites/SiteList.h"
#include "sites/SiteSettingsStore.h"
#include "support/HttpFixture.h"
#include "support/MonitorWaits.h"
#include "support/TestFolder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTcpServer>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// filesHolding looks for the exact UTF-8 bytes of these two values, so they must stay long and odd
// enough not to turn up in a file by chance, and free of characters that an ini file would escape.
const QString kToken = u"Bearer tok-41c9e7"_s;
const QString kProxyPassword = u"county-pw-8d2f"_s;

// Matches on both the object name and the type T, at any depth below the window. A miss ends the
// whole run through qFatal, so callers use the result without a null check.
template <typename T> T* child(QWidget* window, const QString& name)
{
    T* found = window->findChild<T*>(name);
    if (!found)
        qFatal("no child %s", qPrintable(name));
    return found;
}

// The first visible top-level window of type T, or null, which the caller has to check. It cannot
// tell a new window from one already open; openedFor does that for the site settings.
template <typename T> T* shown()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<T*>(w); window && window->isVisible())
            return window;
    return nullptr;
}

// The window just opened for the first row, not one an earlier test left open.
SiteSettingsWindow* openedFor(MainWindow& form)
{
    // The list is taken before the call, so that only a window missing from it counts as opened by
    // this call.
    const QWidgetList before = QApplication::topLevelWidgets();
    form.openSiteSettings(form.session()->table()->at(1));
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<SiteSettingsWindow*>(w);
            window && window->isVisible() && !before.contains(w))
            return window;
    // qFatal does not return, so no return statement is needed after it.
    qFatal("no site settings window");
}

// Port 0 lets the system pick a free port. The server closes when the function returns, so nothing
// listens there afterwards and a connection to it is refused. The result is 0 if listening failed.
int freePort()
{
    QTcpServer server;
    return server.listen(QHostAddress::LocalHost, 0) ? server.serverPort() : 0;
}

// Every file in the folder that holds `secret`, but the secrets file.
QStringList filesHolding(const QString& folder, const QString& secret)
{
    QStringList found;
    // Without QDir::Hidden the iterator would pass over dot files, and a secret in one of them
    // would go unnoticed.
    for (QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString path = it.next();
        QFile file(path);
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(secret.toUtf8()) &&
            !path.endsWith(u"/secrets.ini"_s))
            found << path;
    }
    return found;
}

} // namespace

// Both restart tests work alike: a main window in an inner block is driven through its dialogs and
// destroyed at the closing brace, the folder is searched, then a second main window is built on
// the same folder. The bus and the HTTP server are shared by all the tests; folders and main
// windows belong to one test each.
class TestRequestSettings : public QObject
{
    Q_OBJECT

    // A session bus without a Secret Service: the secrets go to the 0600
    // file, never to the keyring of whoever runs the tests.
    std::unique_ptr<PrivateBus> m_bus;
    std::unique_ptr<HttpFixture> m_http;

private slots:
    void initTestCase()
    {
        m_bus = std::make_unique<PrivateBus>();
        QVERIFY2(m_bus->isRunning(), qPrintable(m_bus->error()));
        // Set before any main window exists, so that session bus connections made later go to the
        // private bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus->address().toUtf8());
        m_http = std::make_unique<HttpFixture>();
    }
    void init()
    {
        // Any message box ends the run here. A refused setting must therefore be told in the
        // window's own problem label, which is what refused() reads.
        MessageBox::setHandler(
            [](const QString& text) { qFatal("message: %s", qPrintable(text)); });
        MainWindow::setExitHandler([] {});
    }
    // The windows have no parent: one left open would outlive its main window.
    void cleanup()
    {
        // Runs after a failed test too, where a QVERIFY that returned early may have left dialogs
        // open.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog*>(w))
                w->close();
    }

    void siteRequestSurvivesARestart();
    void refused_data();
    void refused();
    void programProxy();
};

// A POST to an API behind a login, its token in the secret store: set in the
// window, kept, and asked the same way after a restart.
void TestRequestSettings::siteRequestSurvivesARestart()
{
    HttpRoute api;
    api.body = R"({"status":"ok"})";
    // These match what is typed into the window below. Content-Type has a box of its own there, so
    // only the other two headers go into the table, and two is the count expected after the
    // restart.
    api.wantMethod = "POST";
    api.wantBody = QByteArray(R"({"probe":1})");
    api.wantHeaders = {{"Content-Type", "application/json"},
                       {"Authorization", kToken.toUtf8()},
                       {"Accept-Language", "zh-CN"}};
    m_http->setRoute(u"/api/status"_s, api);
    TestFolder folder;
    // The third value is ok with its quotes, which occurs in the body served above.
    folder.writeWebIni(
        SiteFile::serialize({u"接口"_s, m_http->url(u"/api/status"_s), u"\"ok\""_s}));
    // Declared outside the block because the stored settings and the secret's key are looked up by
    // this id once the first main window is gone.
    SiteId id = kNoSite;
    {
        MainWindow form(folder.path());
        // Called on each main window right after it is built, before a secret is set or waited
        // for.
        form.alerts()->secrets()->forceFile();
        id = form.session()->table()->at(1)->id;
        SiteSettingsWindow* window = openedFor(form);
        auto* method = child<QComboBox>(window, u"methodBox"_s);
        QVERIFY(!child<QPlainTextEdit>(window, u"requestBodyBox"_s)->isEnabled());
        // Chosen by the enum value stored with the entry, so the order and the labels of the list
        // can change without breaking the test.
        method->setCurrentIndex(method->findData(int(HttpMethod::Post)));
        QVERIFY(child<QPlainTextEdit>(window, u"requestBodyBox"_s)->isEnabled());
        child<QPlainTextEdit>(window, u"requestBodyBox"_s)->setPlainText(uR"({"probe":1})"_s);
        child<QComboBox>(window, u"contentTypeBox"_s)->setCurrentText(u"application/json"_s);
        auto* headers = child<QTableWidget>(window, u"headersTable"_s);
        // The new row is taken to be the last one. The name is a table item, but the value sits in
        // a QLineEdit placed in the cell, so it has to be set through cellWidget.
        const auto addHeader = [&](const QString& name, const QString& value) {
            child<QPushButton>(window, u"addHeaderButton"_s)->click();
            const int row = headers->rowCount() - 1;
            headers->item(row, 0)->setText(name);
            qobject_cast<QLineEdit*>(headers->cellWidget(row, 1))->setText(value);
            return row;
        };
        const int auth = addHeader(u"Authorization"_s, kToken);
        // Named as one that carries credentials: secret, and typed unseen.
        QCOMPARE(headers->item(auth, 2)->checkState(), Qt::Checked);
        QCOMPARE(qobject_cast<QLineEdit*>(headers->cellWidget(auth, 1))->echoMode(),
                 QLineEdit::Password);
        addHeader(u"Accept-Language"_s, u"zh-CN"_s);
        child<QCheckBox>(window, u"followRedirectsBox"_s)->setChecked(false);
        child<QPushButton>(window, u"okButton"_s)->click();
        QVERIFY(!window->isVisible());
        // Waits for the token to reach the store before the check below needs it. The key is made
        // from the site's id and the header's name.
        QTRY_VERIFY(form.session()->sites()->settings()->secrets().contains(
            SiteRequest::headerSecretKey(id, u"Authorization"_s)));
        MonitorWaits::check(form.session()->check(), form.session()->table()->at(1));
        QVERIFY2(form.session()->table()->at(1)->outcome.kind == CheckOutcome::Kind::Success,
                 qPrintable(form.session()->table()->at(1)->outcome.errorReason));
    }
    // Nowhere but in the secrets file.
    QCOMPARE(filesHolding(folder.path(), kToken), QStringList());
    // The counterpart of the search above: the token does stand in this file as plain bytes, so
    // the same search would have found it elsewhere.
    QFile secrets(folder.path() + u"/secrets.ini"_s);
    QVERIFY(secrets.open(QIODevice::ReadOnly));
    QVERIFY(secrets.readAll().contains(kToken.toUtf8()));
    // Read by a fresh list with no main window, to see what the settings on disk hold by
    // themselves: the header and its secret mark are there, its value is empty.
    SiteList list(folder.path());
    QVERIFY(list.load().ok());
    const SiteRequest kept = list.settings()->settings(id).request;
    QCOMPARE(kept.method, HttpMethod::Post);
    QCOMPARE(kept.headers.size(), 2);
    QVERIFY(kept.headers.first().secret);
    QVERIFY(kept.headers.first().value.isEmpty());
    QVERIFY(!kept.followRedirects);

    MainWindow again(folder.path());
    again.alerts()->secrets()->forceFile();
    const SiteRowRef row = again.session()->table()->at(1);
    // The second window has to have the token back before the check, or the request would go out
    // without it.
    QTRY_VERIFY(again.session()->sites()->settings()->secrets().contains(
        SiteRequest::headerSecretKey(id, u"Authorization"_s)));
    // The first window's check has already asked this route, so the count is compared with a
    // reading taken here. One more hit means the check asked exactly once.
    const int before = m_http->hits(u"/api/status"_s);
    MonitorWaits::check(again.session()->check(), row);
    QVERIFY2(row->outcome.kind == CheckOutcome::Kind::Success,
             qPrintable(row->outcome.errorReason));
    QCOMPARE(m_http->hits(u"/api/status"_s), before + 1);
    SiteSettingsWindow* window = openedFor(again);
    QCOMPARE(child<QComboBox>(window, u"methodBox"_s)->currentData().toInt(),
             int(HttpMethod::Post));
    auto* headers = child<QTableWidget>(window, u"headersTable"_s);
    QCOMPARE(headers->rowCount(), 2);
    auto* secretBox = qobject_cast<QLineEdit*>(headers->cellWidget(0, 1));
    // The token is never shown; its box says one is kept, and left empty keeps it.
    QVERIFY(secretBox->text().isEmpty());
    QVERIFY(!secretBox->placeholderText().isEmpty());
    QCOMPARE(qobject_cast<QLineEdit*>(headers->cellWidget(1, 1))->text(), u"zh-CN"_s);
    child<QPushButton>(window, u"okButton"_s)->click();
    // Asked again after OK with the token's box left empty, which must not have wiped the kept
    // token. That OK also saved the settings anew, hence the second search of the folder.
    MonitorWaits::check(again.session()->check(), row);
    QVERIFY2(row->outcome.kind == CheckOutcome::Kind::Success,
             qPrintable(row->outcome.errorReason));
    QCOMPARE(filesHolding(folder.path(), kToken), QStringList());
}

void TestRequestSettings::refused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("ownProxy");
    QTest::addColumn<QString>("problem");
    // A space is not allowed in an HTTP header name. In the other row the empty name means that no
    // header is added at all.
    QTest::newRow("a header name with a space")
        << u"X Token"_s << u"1"_s << false << u"请求头“X Token”无效"_s;
    QTest::newRow("a proxy of its own without its host")
        << QString() << QString() << true << u"请填写代理服务器的地址"_s;
}

void TestRequestSettings::refused()
{
    QFETCH(QString, name);
    QFETCH(QString, value);
    QFETCH(bool, ownProxy);
    QFETCH(QString, problem);
    TestFolder folder;
    folder.writeWebIni(SiteFile::serialize({u"站"_s, u"http://a.localhost/"_s, u"k"_s}));
    MainWindow form(folder.path());
    SiteSettingsWindow* window = openedFor(form);
    if (!name.isEmpty()) {
        child<QPushButton>(window, u"addHeaderButton"_s)->click();
        auto* headers = child<QTableWidget>(window, u"headersTable"_s);
        // The site starts without headers, so the added one is row 0.
        headers->item(0, 0)->setText(name);
        qobject_cast<QLineEdit*>(headers->cellWidget(0, 1))->setText(value);
    }
    // The entry is picked by its position, 3 for a proxy of the site's own, so reordering the box
    // breaks this test. The host is left empty on purpose.
    if (ownProxy)
        child<QComboBox>(window, u"siteProxyBox"_s)->setCurrentIndex(3);
    child<QPushButton>(window, u"okButton"_s)->click();
    QVERIFY(window->isVisible());
    QVERIFY2(child<QLabel>(window, u"problemLabel"_s)->text().startsWith(problem),
             qPrintable(child<QLabel>(window, u"problemLabel"_s)->text()));
    // The whole request must still be the default one: a refused OK stores nothing, not even the
    // parts that were valid.
    QVERIFY(form.session()
                ->sites()
                ->settings()
                ->settings(form.session()->table()->at(1)->id)
                .request.isDefault());
}

// The county's proxy for every site in 检查设置: a proxy that is not there
// is told in the status tip in words, the password stays in the secret
// store, and the choice comes back after a restart.
void TestRequestSettings::programProxy()
{
    HttpRoute page;
    page.body = "<p>学校首页</p>";
    m_http->setRoute(u"/school"_s, page);
    TestFolder folder;
    folder.writeWebIni(SiteFile::serialize({u"学校"_s, m_http->url(u"/school"_s), u"学校"_s}));
    // Nothing listens on this port, which makes the proxy below one that refuses connections.
    const int port = freePort();
    {
        MainWindow form(folder.path());
        form.alerts()->secrets()->forceFile();
        form.openMonitorSettings();
        MonitorSettingsWindow* window = shown<MonitorSettingsWindow>();
        QVERIFY(window);
        auto* kind = child<QComboBox>(window, u"proxyKindBox"_s);
        QCOMPARE(kind->currentData().toInt(), int(ProxyChoice::Kind::System));
        kind->setCurrentIndex(kind->findData(int(ProxyChoice::Kind::Socks5)));
        child<QLineEdit>(window, u"proxyHost"_s)->setText(u"127.0.0.1"_s);
        child<QSpinBox>(window, u"proxyPort"_s)->setValue(port);
        child<QLineEdit>(window, u"proxyUser"_s)->setText(u"xuexiao"_s);
        child<QLineEdit>(window, u"proxyPassword"_s)->setText(kProxyPassword);
        child<QPushButton>(window, u"okButton"_s)->click();
        QVERIFY(!window->isVisible());
        // The fetcher has the new proxy as soon as the window closes, without a restart.
        QCOMPARE(form.session()->fetcher()->proxy().kind, ProxyChoice::Kind::Socks5);
        QCOMPARE(form.session()->fetcher()->proxy().password, kProxyPassword);
        // The page itself is up on the loopback server, so a refusal in the tip can only come from
        // the proxy.
        MonitorWaits::check(form.session()->check(), form.session()->table()->at(1));
        const QString tip = cellToolTip(*form.model(), 1, SiteTableModel::ColStatus);
        QVERIFY2(tip.contains(u"代理服务器拒绝连接"_s), qPrintable(tip));
    }
    QCOMPARE(filesHolding(folder.path(), kProxyPassword), QStringList());
    const ProxyChoice kept = FetchSettings::read(folder.path() + u"/duvidar.ini"_s).proxy;
    QCOMPARE(kept.kind, ProxyChoice::Kind::Socks5);
    QCOMPARE(kept.port, port);
    QCOMPARE(kept.user, u"xuexiao"_s);

    MainWindow again(folder.path());
    again.alerts()->secrets()->forceFile();
    // The kind, port and user come from duvidar.ini, but the password comes from the secret store,
    // so it is waited for.
    QTRY_COMPARE(again.session()->fetcher()->proxy().password, kProxyPassword);
    // A site of its own without a proxy reaches the page directly.
    SiteSettingsWindow* window = openedFor(again);
    // Position 1 is the entry for no proxy. The program's proxy still points at the dead port, so
    // the success below shows that the site's own choice wins over it.
    child<QComboBox>(window, u"siteProxyBox"_s)->setCurrentIndex(1);
    child<QPushButton>(window, u"okButton"_s)->click();
    const SiteRowRef row = again.session()->table()->at(1);
    MonitorWaits::check(again.session()->check(), row);
    QVERIFY2(row->outcome.kind == CheckOutcome::Kind::Success,
             qPrintable(row->outcome.errorReason));
}

// The Q_OBJECT class is defined in this .cpp, so its moc output has to be included below.
QTEST_MAIN(TestRequestSettings)
#include "tst_requestsettings.moc"
