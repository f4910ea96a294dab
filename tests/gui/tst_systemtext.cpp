/*
 * Checks Chinese wording at three points: the context menu of a line edit, the OK button of a
 * message box, and the sentences OsErrorText::describe() builds. initTestCase() runs once before
 * the tests and installs the translations on the application object, which the menu and button
 * tests depend on. The error wording test is table-driven: osErrorWording() runs once for each row
 * that osErrorWording_data() adds. The widgets are never shown, so no test waits for input.
 */
#include "OsErrorText.h"
#include "QtTranslations.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

// Texts that come from elsewhere than our own windows: the ones Qt draws itself, and the
// operating system's error texts, each as the operator reads it, in Chinese.
class TestSystemText : public QObject
{
    Q_OBJECT

    // A menu entry as read: without its accelerator mark, "(&C)" or "&", and its shortcut.
    static QString plain(QString text)
    {
        // The order matters: "复制(&C)\tCtrl+C" loses its shortcut, then "(&C)", leaving "复制". Were
        // the bare "&" removed first, the pattern would no longer match and "(C)" would stay in
        // the text.
        text = text.section(u'\t', 0, 0);
        text.remove(QRegularExpression(QStringLiteral("\\(&.\\)")));
        text.remove(u'&');
        return text.trimmed();
    }

private slots:
    void initTestCase()
    {
        // Whatever the locale the user runs with.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // A failure here makes QtTest skip the test functions, so missing translations are
        // reported once, with this message.
        QVERIFY2(QtTranslations::install(qApp), "Qt's own Chinese translations are missing");
    }

    void textBoxContextMenu()
    {
        QLineEdit box;
        box.setText(QStringLiteral("http://www.example.com/"));
        box.selectAll();
        // The caller owns the returned menu. Declared after box, it is destroyed before it.
        const std::unique_ptr<QMenu> menu(box.createStandardContextMenu());
        QStringList entries;
        for (const QAction* a : menu->actions()) {
            if (!a->isSeparator())
                entries << plain(a->text());
        }
        QVERIFY2(entries.contains(QStringLiteral("复制")), qPrintable(entries.join(u'|')));
        QVERIFY2(entries.contains(QStringLiteral("粘贴")), qPrintable(entries.join(u'|')));
        // plain() turns "&Copy" into "Copy", so an untranslated entry is caught here despite its
        // accelerator mark.
        QVERIFY(!entries.contains(QStringLiteral("Copy")));
    }

    void messageBoxButton()
    {
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Duvidar"), QStringLiteral("x"),
                        QMessageBox::Ok);
        QCOMPARE(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
    }

    // Values are streamed into a row in the order of the columns below, and their types must
    // match.
    void osErrorWording_data()
    {
        QTest::addColumn<SiteFile::ErrorKind>("kind");
        QTest::addColumn<QString>("systemText");
        QTest::addColumn<bool>("reading");
        QTest::addColumn<QString>("expected");
        using K = SiteFile::ErrorKind;
        const QString denied = QStringLiteral("Permission denied");
        // The same kind and system text as in the next row; only the reading flag differs, and it
        // alone turns 写入 into 读取.
        QTest::newRow("no write permission") << K::PermissionDenied << denied << false
                                             << QStringLiteral("没有写入权限（Permission denied）");
        QTest::newRow("no read permission") << K::PermissionDenied << denied << true
                                            << QStringLiteral("没有读取权限（Permission denied）");
        QTest::newRow("disk full")
            << K::DiskFull << QStringLiteral("No space left on device") << false
            << QStringLiteral("磁盘空间不足（No space left on device）");
        // The system text is again "Permission denied", but the expected words differ: the kind
        // picks the Chinese, not the system text.
        QTest::newRow("read-only file") << K::ReadOnlyFile << denied << false
                                        << QStringLiteral("文件为只读（Permission denied）");
        QTest::newRow("read-only file system")
            << K::ReadOnlyFileSystem << QStringLiteral("Read-only file system") << false
            << QStringLiteral("磁盘为只读（Read-only file system）");
        QTest::newRow("not found")
            << K::NotFound << QStringLiteral("No such file or directory") << true
            << QStringLiteral("找不到文件或文件夹（No such file or directory）");
        QTest::newRow("folder") << K::IsFolder << QStringLiteral("Is a directory") << true
                                << QStringLiteral("同名的文件夹占用了文件名（Is a directory）");
        QTest::newRow("other") << K::Other << QStringLiteral("Input/output error") << true
                               << QStringLiteral("系统错误（Input/output error）");
        // Without a system text the Chinese stands alone, with no empty brackets after it.
        QTest::newRow("no system text")
            << K::DiskFull << QString() << false << QStringLiteral("磁盘空间不足");
        // The reverse case: with no kind, the system text is returned as it is, without brackets.
        QTest::newRow("no kind") << K::None << QStringLiteral("Unknown error") << false
                                 << QStringLiteral("Unknown error");
    }

    void osErrorWording()
    {
        // QFETCH looks a column up by the variable's name, so these names must equal those given
        // to addColumn().
        QFETCH(SiteFile::ErrorKind, kind);
        QFETCH(QString, systemText);
        QFETCH(bool, reading);
        QFETCH(QString, expected);
        QCOMPARE(
            OsErrorText::describe(kind, systemText,
                                  reading ? OsErrorText::Access::Read : OsErrorText::Access::Write),
            expected);
    }
};

QTEST_MAIN(TestSystemText)
#include "tst_systemtext.moc"
