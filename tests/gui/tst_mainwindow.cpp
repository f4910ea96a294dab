/*
 * Builds a real MainWindow over a temporary folder and checks what the operator meets: widgets,
 * places, texts, columns and messages. A test that needs sites writes web.ini before it constructs
 * the window, because the rows are expected to be there as soon as the constructor returns.
 * Widgets are then looked up by object name, so renaming one in the window breaks the lookup here
 * and not the build. Message boxes are replaced by a recorder that fills a shared string list,
 * which is emptied before each test; one test puts the real box back for its own duration. Lengths
 * are written in twips and turned into pixels by the window's own conversion.
 */
#include "Icons.h"
#include "MainWindow.h"
#include "MessageBox.h"
#include "ModelCells.h"
#include "ProductInfo.h"
#include "QtMessageBox.h"
#include "QtTranslations.h"
#include "SiteTableModel.h"
#include "monitor/MonitorSession.h"
#include "sites/SiteFile.h"
#include "support/TestFolder.h"

#include <QAction>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QtTest>
#include <cerrno>

class TestMainWindow : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and again for each data row, so messages
    // recorded by one case can't be counted in the next. The handler captures this object, which
    // outlives the windows the tests create on the stack.
    void init()
    {
        m_messages.clear();
        MessageBox::setHandler([this](const QString& t) { m_messages << t; });
    }

    // The folder gets no web.ini from the test, yet after construction the file exists with zero
    // bytes. An empty list still has its eleven columns, and the missing file isn't reported in a
    // message box.
    void startsWithoutSiteFile()
    {
        TestFolder folder;
        MainWindow form(folder.path());
        QVERIFY(folder.hasWebIni());
        QCOMPARE(folder.readWebIni().size(), 0);
        auto* list = form.findChild<QTreeView*>(QStringLiteral("ListView1"));
        QVERIFY(list);
        QCOMPARE(list->model()->rowCount(), 0);
        QCOMPARE(list->model()->columnCount(), 11);
        QCOMPARE(list->model()->headerData(10, Qt::Horizontal).toString(),
                 QStringLiteral("服务器状态"));
        QVERIFY(m_messages.isEmpty());
    }

    void startupState()
    {
        TestFolder folder;
        // The site file is a flat list of three strings a site: name, address, keyword. These nine
        // strings therefore make three rows.
        folder.writeWebIni(
            SiteFile::serialize({QStringLiteral("甲"), "u1", "k1", QStringLiteral("乙"), "u2", "k2",
                                 QStringLiteral("丙"), "u3", "k3"}));
        MainWindow form(folder.path());
        auto* t1 = form.findChild<QTimer*>(QStringLiteral("Timer1"));
        auto* t2 = form.findChild<QTimer*>(QStringLiteral("Timer2"));
        QVERIFY(t1 && t2);
        QCOMPARE(t1->interval(), 65535);
        QCOMPARE(t2->interval(), 1000);
        // Both timers are set up with their intervals but must stay idle until monitoring starts.
        QVERIFY(!t1->isActive());
        QVERIFY(!t2->isActive());
        auto* bar = form.findChild<QProgressBar*>(QStringLiteral("ProgressBar1"));
        QVERIFY(bar);
        // isHidden() is asked because the form isn't shown here: isVisible() would be false for a
        // child in an unshown window even if nobody had hidden it.
        QVERIFY(bar->isHidden());
        QCOMPARE(bar->minimum(), 1);
        QCOMPARE(bar->maximum(), 66);
        QVERIFY(form.findChild<QObject*>(QStringLiteral("Inet1")));
        QVERIFY(form.findChild<QObject*>(QStringLiteral("MMControl1")));
        auto* ks = form.findChild<QAction*>(QStringLiteral("ks"));
        QVERIFY(ks);
        QCOMPARE(ks->text(), QStringLiteral("开始监测"));
        QCOMPARE(ks->property("image").toString(), QStringLiteral("play"));
        // Toolbar positions are pinned to object names: position 2 is the action "ks" and position
        // 4 is "gm". Inserting a button ahead of them would shift both.
        QCOMPARE(form.button(2), ks);
        QCOMPARE(form.button(4)->objectName(), QStringLiteral("gm"));
        auto* check1 = form.findChild<QCheckBox*>(QStringLiteral("Check1"));
        QVERIFY(check1 && !check1->isChecked());
        SiteTableModel* m = form.model();
        QCOMPARE(m->rowCount(), 3);
        // The cell helpers count rows from 1 but columns from 0, so column 1 is the running
        // number, 6 the status and 7 the count of good checks. Row 2 is thus the second site
        // written above.
        for (int r = 1; r <= 3; ++r) {
            QVERIFY(!isTicked(*m, r));
            QCOMPARE(cellText(*m, r, 1), QString::number(r));
            QCOMPARE(cellText(*m, r, 6), QStringLiteral("未知"));
            QCOMPARE(cellText(*m, r, 7), QStringLiteral("0"));
        }
        QCOMPARE(cellText(*m, 2, 2), QStringLiteral("乙"));
    }

    // The rectangles are x, y, width and height in twips, relative to the window's inner area.
    // Check1 starts at (90, 1200), inside ListView1, which starts at (30, 1185), so the box lies
    // on the table's corner.
    void controlPlaces_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("twips");
        QTest::newRow("ListView1") << "ListView1" << QRect(30, 1185, 10680, 4230);
        QTest::newRow("Check1") << "Check1" << QRect(90, 1200, 210, 180);
        QTest::newRow("ProgressBar1") << "ProgressBar1" << QRect(4725, 5535, 5970, 180);
        QTest::newRow("Toolbar1") << "Toolbar1" << QRect(0, 0, 10740, 795);
        QTest::newRow("StatusBar1") << "StatusBar1" << QRect(0, 5475, 10740, 285);
    }
    void controlPlaces()
    {
        QFETCH(QString, name);
        QFETCH(QRect, twips);
        TestFolder folder;
        MainWindow form(folder.path());
        auto* w = form.findChild<QWidget*>(name);
        QVERIFY(w);
        // geometry() is relative to the parent, so the comparison below only means something when
        // the window itself is the parent.
        QCOMPARE(w->parentWidget(), &form);
        // Position and size are converted one number at a time. Converting the right edge and
        // subtracting could round to a size one pixel off.
        const QRect expected(form.twips(twips.x()), form.twips(twips.y()),
                             form.twips(twips.width()), form.twips(twips.height()));
        QCOMPARE(w->geometry(), expected);
    }

    void windowAndDockedBars()
    {
        TestFolder folder;
        MainWindow form(folder.path());
        QCOMPARE(form.windowTitle(), QString());
        QCOMPARE(form.size(), QSize(form.twips(10740), form.twips(5760)));
        // The inner area, not the frame, opens at its place.
        const QPoint place(form.twips(2805), form.twips(3690));
        QCOMPARE(form.geometry().topLeft(), place);
        form.show();
        // A window manager may move or resize a window when it maps it, so place and size are
        // checked once before showing and once more after the window is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.geometry().topLeft(), place);
        QCOMPARE(form.size(), QSize(form.twips(10740), form.twips(5760)));
        // The table and the progress bar take what the window grows by, at
        // their places; the select-all box stays on the table's corner.
        auto* list = form.findChild<QWidget*>("ListView1");
        auto* bar = form.findChild<QWidget*>("ProgressBar1");
        const QRect listBefore = list->geometry();
        const QRect barBefore = bar->geometry();
        const QRect boxBefore = form.findChild<QWidget*>("Check1")->geometry();
        // The window grows by 200 by 100 pixels. The table keeps its top left corner and takes
        // both amounts; the bar moves down by 100 and only its width grows, by 200.
        form.resize(form.width() + 200, form.height() + 100);
        QCOMPARE(list->geometry(), listBefore.adjusted(0, 0, 200, 100));
        QCOMPARE(bar->geometry(), barBefore.translated(0, 100).adjusted(0, 0, 200, 0));
        QCOMPARE(form.findChild<QWidget*>("Check1")->geometry(), boxBefore);
        QCOMPARE(form.findChild<QWidget*>("Toolbar1")->width(), form.width());
        auto* status = form.findChild<QWidget*>("StatusBar1");
        QCOMPARE(status->width(), form.width());
        // QRect::bottom() is top plus height minus 1, so a bar flush with the lower edge ends at
        // the window's height minus 1.
        QCOMPARE(status->geometry().bottom(), form.height() - 1);
    }

    // The repeated phrase has eight characters, so the rows give messages of 8, 32 and 96
    // characters: clear of the bar, reaching under it, and leaving it no usable width.
    void messageNeverUnderTheProgressBar_data()
    {
        QTest::addColumn<int>("repeat"); // times "网站列表已保存，" is said
        QTest::addColumn<bool>("barShows");
        QTest::newRow("short: the bar at its place") << 1 << true;
        QTest::newRow("reaching under the bar: the bar after it") << 4 << true;
        QTest::newRow("longer than both: the bar gives way") << 12 << false;
    }
    // A status message is read whole: the progress bar, lying over the
    // status bar, never covers its end.
    void messageNeverUnderTheProgressBar()
    {
        QFETCH(int, repeat);
        QFETCH(bool, barShows);
        TestFolder folder;
        MainWindow form(folder.path());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto* bar = form.findChild<QProgressBar*>(QStringLiteral("ProgressBar1"));
        auto* status = form.findChild<QStatusBar*>(QStringLiteral("StatusBar1"));
        // The bar is switched on through the session, as monitoring does it, so that the window
        // knows it is wanted and can bring it back after a long message has pushed it out.
        form.session()->setProgressVisible(true);
        QVERIFY(bar->isVisible());
        // The place is taken before a message is set; later comparisons need the undisturbed
        // position.
        const QRect home = bar->geometry();

        const QString message = QStringLiteral(u"网站列表已保存，").repeated(repeat);
        form.showStatus(message);
        QCOMPARE(form.statusText(), message);
        // Where QStatusBar draws the text: from 6 pixels in, in its own font.
        const int textEnd = status->x() + 6 + status->fontMetrics().horizontalAdvance(message);
        QCOMPARE(bar->isVisible(), barShows);
        if (barShows) {
            QVERIFY2(bar->geometry().left() > textEnd,
                     qPrintable(QStringLiteral("%1 %2").arg(bar->geometry().left()).arg(textEnd)));
            // The bar gives way from its left side only: the right edge stays put and the width
            // shrinks, down to 1500 twips at the least. Below that it is expected to vanish, as in
            // the 96-character row.
            QCOMPARE(bar->geometry().right(), home.right());
            QVERIFY(bar->width() >= form.twips(1500));
            // With more than 120 twips between the text and the bar's usual left edge there is no
            // reason to move, so the geometry must be exactly the undisturbed one.
            if (home.left() > textEnd + form.twips(120))
                QCOMPARE(bar->geometry(), home);
        }
        // The message goes: the bar is back at its place.
        form.showStatus(QString());
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->geometry(), home);
        // Hidden between passes stays hidden whatever the message.
        form.session()->setProgressVisible(false);
        // A short message would leave room for the bar, so this shows that room alone doesn't
        // bring it back once the session has switched it off.
        form.showStatus(QStringLiteral(u"短"));
        QVERIFY(!bar->isVisible());
    }

    void statusPanelsAndImages()
    {
        TestFolder folder;
        MainWindow form(folder.path());
        auto* js = form.findChild<QLabel*>("js");
        auto* js1 = form.findChild<QLabel*>("js1");
        QVERIFY(js && js1);
        // The maker's addresses where the build names them, else where help is.
        if (QString::fromUtf8(ProductInfo::kSupportGroup).isEmpty()) {
            // The expected text depends on constants set at build time, so the test branches on
            // the same constants and holds for builds with or without them.
            QVERIFY(!js->text().contains(QStringLiteral("QQ群")));
            QCOMPARE(js->toolTip(), QStringLiteral("点击打开用户指南"));
        } else {
            QVERIFY(js->text().contains(QStringLiteral("QQ群:")));
            QCOMPARE(js->toolTip(), QStringLiteral("对软件有任何问题，欢迎加群讨论建议！"));
        }
        if (QString::fromUtf8(ProductInfo::kMakerSite).isEmpty() &&
            QString::fromUtf8(ProductInfo::kSupportGroup).isEmpty())
            QCOMPARE(js->text(), QStringLiteral("使用说明：按 F1 打开用户指南"));
        QCOMPARE(js1->text(), QStringLiteral("使用本软件请详细查看在线帮助说明！"));
        QCOMPARE(js1->toolTip(), QStringLiteral("唯一一款支持在线监测网站挂马功能的站长工具！"));
        QCOMPARE(js->width(), form.twips(4650));
        QCOMPARE(js1->width(), form.twips(6100));
        // The image list is found as a plain QObject and cast without a check further down, so the
        // object named ImageList1 has to be an Icons.
        QObject* images = form.findChild<QObject*>("ImageList1");
        QVERIFY(images);
        const QStringList keys = {"help", "gy",  "exit", "play",  "mm",    "stop", "add",
                                  "zc",   "del", "edit", "stop2", "email", "photo"};
        // Comparing the whole list pins the order of the keys as well as their presence. The loop
        // then makes sure that each key also yields a picture.
        QCOMPARE(Icons::keys(), keys);
        for (const QString& key : keys)
            QVERIFY2(!static_cast<Icons*>(images)->icon(key).isNull(), qPrintable(key));
    }

    // The word serves as data and as row name, so a failure names the word that didn't fit. New
    // status words belong in this list.
    void statusWordFitsItsColumn_data()
    {
        QTest::addColumn<QString>("word");
        for (const char* word :
             {"正常", "故障", "超时", "连接失败", "证书无效", "地址无效", "连接中断", "通信错误"})
            QTest::newRow(word) << QString::fromUtf8(word);
    }

    // A failure's kind is read in the cell itself: cut to "连…" it says nothing.
    void statusWordFitsItsColumn()
    {
        QFETCH(QString, word);
        TestFolder folder;
        MainWindow form(folder.path());
        auto* list = form.findChild<QTreeView*>("ListView1");
        QVERIFY(list);
        // The item delegate keeps this margin on both sides of a cell's text.
        const int margin =
            list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
        // The usable width is the column less the margin on both sides: a 60 pixel column with a
        // margin of 3 leaves 54 pixels for the word.
        const int room = list->header()->sectionSize(SiteTableModel::ColStatus) - 2 * margin;
        QVERIFY2(QFontMetrics(list->font()).horizontalAdvance(word) <= room,
                 qPrintable(QStringLiteral("%1 px of text, %2 px of room")
                                .arg(QFontMetrics(list->font()).horizontalAdvance(word))
                                .arg(room)));
    }

    void listColumns()
    {
        TestFolder folder;
        MainWindow form(folder.path());
        auto* list = form.findChild<QTreeView*>("ListView1");
        // Widths are in twips and run parallel to the headers below; a column added to the model
        // needs an entry in both lists and a new loop bound.
        const QList<int> widths = {300, 550, 1200, 1625, 1625, 900, 900, 550, 550, 550, 1950};
        const QStringList headers = {"",           "序号",     "网站名称",  "监控网址",
                                     "检测关键词", "挂马检测", "状态",      "正常",
                                     "出错",       "报警",     "服务器状态"};
        for (int c = 0; c < 11; ++c) {
            QCOMPARE(list->header()->sectionSize(c), form.twips(widths.at(c)));
            QCOMPARE(list->model()->headerData(c, Qt::Horizontal).toString(), headers.at(c));
        }
        // The row goes straight into the table behind the model, and the view's model must offer
        // it at once at index 0.
        form.model()->table()->append("n", "u", "k");
        const QModelIndex number = list->model()->index(0, 1);
        QCOMPARE(number.data(Qt::TextAlignmentRole).value<Qt::Alignment>(), Qt::AlignCenter);
        // The tick column returns no alignment at all, an invalid variant, which leaves the
        // placing of the check box to the view.
        QVERIFY(!list->model()->index(0, 0).data(Qt::TextAlignmentRole).isValid());
        QCOMPARE(list->model()->index(0, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        // The operator ticks a row in the list itself.
        QVERIFY(
            list->model()->setData(list->model()->index(0, 0), Qt::Checked, Qt::CheckStateRole));
        // Row 0 of the Qt model is row 1 for the helper, so this reads back the tick just set.
        QVERIFY(isTicked(*form.model(), 1));
    }

    // A folder that takes no file is told at start-up, not only at the first add.
    void unwritableFolderIsToldAtStart()
    {
        TestFolder folder;
        // A plain file stands where the window's path needs a folder, so creating anything below
        // it fails with ENOTDIR. Unlike removed write permission, this also fails for a privileged
        // user.
        QFile plain(folder.path() + QStringLiteral("/plain"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        MainWindow form(folder.path() + QStringLiteral("/plain/sites"));
        QVERIFY(m_messages.isEmpty());
        auto* js1 = form.findChild<QLabel*>("js1");
        QVERIFY(js1->text().startsWith(QStringLiteral("网站列表文件 web.ini 无法创建")));
        QVERIFY(js1->text().contains(qt_error_string(ENOTDIR)));

        // A second window over the usable folder shows the ordinary text, so the warning belongs
        // to the one folder and isn't always there.
        MainWindow fine(folder.path());
        QCOMPARE(fine.findChild<QLabel*>("js1")->text(),
                 QStringLiteral("使用本软件请详细查看在线帮助说明！"));
    }

    // A damaged sites.json is named in the panel with the copy it was moved
    // to, and only at the start that moved it.
    void damagedSettingsFileIsTold()
    {
        TestFolder folder;
        folder.writeWebIni(
            SiteFile::serialize({QStringLiteral("县政府"), QStringLiteral("http://127.0.0.1:9/"),
                                 QStringLiteral("政府")}));
        QFile damaged(folder.path() + QStringLiteral("/sites.json"));
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        // The JSON breaks off inside the first site object, so it can't be parsed, while web.ini
        // beside it is intact.
        damaged.write("{\"version\": 1, \"sites\": [{\"id\": 1,");
        damaged.close();
        {
            // The inner block destroys this window before the second one opens the same folder, as
            // two runs of the program would follow each other.
            MainWindow form(folder.path());
            QVERIFY(m_messages.isEmpty());
            const QString text = form.findChild<QLabel*>("js1")->text();
            // The pattern is anchored at both ends, so the panel must hold exactly this sentence.
            // Its one group captures the new file name, eight digits, a hyphen and six digits
            // after "broken-", which is then looked up on disk.
            const QRegularExpression told(QStringLiteral(
                "^网站设置文件 sites\\.json 已损坏，已改名为 (sites\\.json\\.broken-\\d{8}-\\d{6}) "
                "保存，并新建了 sites\\.json$"));
            const QRegularExpressionMatch match = told.match(text);
            QVERIFY2(match.hasMatch(), qPrintable(text));
            QVERIFY(QFile::exists(folder.path() + u'/' + match.captured(1)));
            // The tool tip repeats the sentence in full, so it can be read even if the panel cuts
            // it off.
            QCOMPARE(form.findChild<QLabel*>("js1")->toolTip(), text);
        }
        MainWindow again(folder.path());
        QCOMPARE(again.findChild<QLabel*>("js1")->text(),
                 QStringLiteral("使用本软件请详细查看在线帮助说明！"));
    }

    void selectAllBox()
    {
        TestFolder folder;
        folder.writeWebIni(SiteFile::serialize({"a", "u", "k", "b", "u", "k"}));
        MainWindow form(folder.path());
        auto* box = form.findChild<QCheckBox*>("Check1");
        box->click();
        QVERIFY(box->isChecked());
        QVERIFY(isTicked(*form.model(), 1) && isTicked(*form.model(), 2));
        // Ticking all rows leaves the current row one beyond the last: 3 for two sites.
        QCOMPARE(form.session()->currentRow(), 3);
        setTicked(*form.model(), 1, false); // the box keeps its own state
        QVERIFY(box->isChecked());
        // The box is still checked although row 1 was unticked by hand, so this click unchecks it
        // and clears row 2 as well.
        box->click();
        QVERIFY(!isTicked(*form.model(), 2));
    }

    // Every message: one text, one button reading OK in Chinese, no icon, the
    // program's name as caption, and the command waits until it is closed.
    void messageBoxForm()
    {
        QtTranslations::install(qApp);
        // setHandler() returns the handler it replaces. The recorder from init() is kept so that
        // it can be put back after the real box has been shown.
        const MessageBox::Handler recorder = MessageBox::setHandler({});
        QtMessageBox::install();
        QString title, text, buttonText;
        int buttons = -1;
        QMessageBox::Icon icon = QMessageBox::Information;
        bool modal = false;
        // show() doesn't return until the box is closed, so the inspection is queued beforehand
        // and runs inside the box's own event loop. The locals captured by reference stay alive
        // for that time.
        QTimer::singleShot(0, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            modal = box->isModal();
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            buttons = int(box->buttons().size());
            buttonText = box->buttons().value(0) ? box->buttons().value(0)->text() : QString();
            box->accept();
        });
        MessageBox::show(QStringLiteral("请选择需要编辑的网站！"));
        // The recorder goes back before the checks, because a failing check returns from the
        // function at once.
        MessageBox::setHandler(recorder);
        QVERIFY(modal);
        QCOMPARE(title, QStringLiteral("Duvidar"));
        QCOMPARE(text, QStringLiteral("请选择需要编辑的网站！"));
        QCOMPARE(icon, QMessageBox::NoIcon);
        QCOMPARE(buttons, 1);
        // Qt may put an ampersand in a button's text to mark its shortcut key; it isn't part of
        // the word the operator reads.
        QCOMPARE(buttonText.remove(QLatin1Char('&')), QStringLiteral("确定"));
    }

private:
    // Texts of the message boxes asked for since init(), in order.
    QStringList m_messages;
};

// The class with Q_OBJECT lives in a .cpp file, so its generated moc code has to be included
// below, after the class is complete.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
