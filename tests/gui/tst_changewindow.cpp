/*
 * Feeds pages with known differences to ChangeWindow and checks what it displays, saves and passes
 * on. Most pages take the same path: page() builds the text, gbk() turns it into bytes,
 * Page::fromBody wraps them and a TamperEvidence holds the baseline with what was seen later. A
 * new window may still be analysing, so the tests wait for isReady() before they read its widgets;
 * the exception is a second window on evidence already analysed. Folder chooser and confirmer are
 * replaced before the click that would use them, so no dialog blocks the run. The tool tip tests
 * need no window and work on the evidence directly.
 */
#include "ChangeWindow.h"
#include "TamperToolTip.h"
#include "change/PageAnalysisCache.h"
#include "change/TamperFacts.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStringEncoder>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

const QString kAddress = u"http://www.example.com/"_s;
// Three different times, so a label filled from the wrong one cannot pass.
const QDateTime kBaselineTime(QDate(2026, 12, 14), QTime(23, 5, 0));
const QDateTime kFirstTime(QDate(2026, 12, 15), QTime(8, 0, 5));
const QDateTime kLatestTime(QDate(2026, 12, 15), QTime(8, 1, 10));

// Twenty lines of news in GBK; the changed page edits line 3, adds a foreign
// script after line 5 and a hidden frame after line 15.
QString page(bool changed)
{
    QString text = u"<html><head><meta charset=\"gbk\"></head><body>\n"_s;
    for (int i = 2; i <= 20; ++i) {
        if (changed && i == 3)
            text += u"<p>新闻 3：已更正</p>\n"_s;
        else
            text += u"<p>新闻 %1</p>\n"_s.arg(i);
        if (changed && i == 5)
            text += u"<script src=\"http://evil.example/a.js\"></script>\n"_s;
        if (changed && i == 15)
            text += u"<iframe src=\"http://evil.example/\" width=\"0\" height=\"0\"></iframe>\n"_s;
    }
    return text + u"</body></html>\n"_s;
}

// The bytes as a server would send them. The content type given with them is plain text/html, so
// the page's own meta tag is the only place that names the encoding.
QByteArray gbk(const QString& text)
{
    // GBK is not among the encodings built into QStringConverter, so it is looked up by name and
    // depends on the Qt build.
    QStringEncoder encoder("GBK");
    return encoder.encode(text);
}

TamperEvidence evidence()
{
    TamperEvidence evidence(Page::fromBody(gbk(page(false)), "text/html"), kBaselineTime);
    evidence.recordDifferent(Page::fromBody(gbk(page(true)), "text/html"), kFirstTime);
    // A later, different page moves only the time of the latest change. The tests still expect the
    // diff, the saved file and the byte count to come from the first changed page.
    evidence.recordDifferent(Page::fromBody("<p>later</p>", "text/html"), kLatestTime);
    return evidence;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A marker instead of empty bytes, so a file that was never written cannot pass for an empty
    // one and the failure message tells which it was.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

} // namespace

class TestChangeWindow : public QObject
{
    Q_OBJECT

    template <typename T> static T* child(ChangeWindow& window, const QString& name)
    {
        // Looks up by type and object name together. Callers use the result unchecked, so a
        // renamed widget ends the run here with its name rather than in a null dereference.
        T* found = window.findChild<T*>(name);
        if (!found)
            qFatal("no child %s", qPrintable(name));
        return found;
    }

private slots:
    void summary_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("text");
        QTest::newRow("site") << u"siteNameValue"_s << u"示例新闻网"_s;
        QTest::newRow("address") << u"addressValue"_s << kAddress;
        QTest::newRow("baseline time") << u"baselineTimeValue"_s << u"2026-12-14 23:05:00"_s;
        QTest::newRow("first change") << u"firstChangeTimeValue"_s << u"2026-12-15 08:00:05"_s;
        QTest::newRow("latest change") << u"latestChangeTimeValue"_s << u"2026-12-15 08:01:10"_s;
        // Sizes are those of the GBK bytes, not of the decoded text: 新闻 counts 4 here, where UTF-8
        // would make it 6.
        QTest::newRow("bytes")
            << u"bytesValue"_s
            << u"%1 字节 → %2 字节"_s.arg(gbk(page(false)).size()).arg(gbk(page(true)).size());
        QTest::newRow("lines") << u"linesValue"_s << u"增加 3 行，删除 1 行"_s;
    }

    void summary()
    {
        QFETCH(QString, label);
        QFETCH(QString, text);
        ChangeWindow window(u"示例新闻网"_s, kAddress, evidence());
        QTRY_VERIFY(window.isReady());
        QCOMPARE(window.objectName(), u"ChangeWindow"_s);
        QVERIFY(!window.isModal());
        QCOMPARE(child<QLabel>(window, label)->text(), text);
    }

    // The suspicious list, and a click on an entry putting the diff view's
    // cursor on that line of the changed page.
    void suspiciousListJumps()
    {
        ChangeWindow window(u"示例新闻网"_s, kAddress, evidence());
        QTRY_VERIFY(window.isReady());
        window.show();
        // The clicks below are aimed at item rectangles, which need a window that is shown and
        // laid out.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* list = child<QListWidget>(window, u"suspiciousList"_s);
        auto* view = child<QPlainTextEdit>(window, u"diffView"_s);
        QCOMPARE(list->count(), 2);
        QCOMPARE(list->item(0)->text(), u"第 6 行：新增外部脚本：http://evil.example/a.js"_s);
        QCOMPARE(list->item(1)->text(),
                 u"第 17 行：新增隐藏的外部框架（width=0）：http://evil.example/"_s);

        const struct
        {
            // The rows are clicked in the order 1, 0, so the cursor has to move down the diff and
            // then back up.
            int row;
            QString number;
            QString text;
        } jumps[] = {
            {1, u"17"_s,
             u"+<iframe src=\"http://evil.example/\" width=\"0\" height=\"0\"></iframe>"_s},
            {0, u"6"_s, u"+<script src=\"http://evil.example/a.js\"></script>"_s}};
        for (const auto& jump : jumps) {
            QListWidgetItem* item = list->item(jump.row);
            // visualItemRect is in viewport coordinates, and the viewport is the widget that
            // receives the mouse events.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualItemRect(item).center());
            // An added line has a blank left number, as in "    6 +<script …". Skipping empty
            // parts therefore leaves the changed page's number first and the marked code after it,
            // which single spaces join together again. An unchanged line would give two numbers
            // before its code.
            const QStringList fields =
                view->textCursor().block().text().split(u' ', Qt::SkipEmptyParts);
            QCOMPARE(fields.value(0), jump.number);
            QCOMPARE(fields.mid(1).join(u' '), jump.text);
        }
    }

    // Both sides' numbers, a mark, and green or red behind added and removed lines.
    void diffView()
    {
        ChangeWindow window(u"示例新闻网"_s, kAddress, evidence());
        QTRY_VERIFY(window.isReady());
        auto* view = child<QPlainTextEdit>(window, u"diffView"_s);
        QVERIFY(view->isReadOnly());
        // The columns line up: every character the diff's margin and code use takes the same
        // width. (Whether the face calls itself fixed-pitch varies with the fonts installed.)
        const QFontMetricsF metrics(view->font());
        const QString used =
            u"0123456789 +-@<>=/\"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"_s;
        for (const QChar c : used)
            QCOMPARE(metrics.horizontalAdvance(c), metrics.horizontalAdvance(u'0'));
        QStringList texts;
        QHash<QChar, QColor> background;
        for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next()) {
            texts.append(block.text());
            // The numbers take two columns each here, as both pages have more than nine lines: two
            // digits, a space, two digits, a space, then the mark at index 6. A hunk header yields
            // some other character there, which is never looked up. mid() gives an empty string
            // for a shorter line, and front() must not be called on that.
            const QString mark = block.text().mid(6, 1);
            if (!mark.isEmpty())
                background.insert(mark.front(), block.blockFormat().background().color());
        }
        QCOMPARE(texts.mid(0, 9),
                 (QStringList{u"@@ -1,8 +1,9 @@"_s,
                              u" 1  1  <html><head><meta charset=\"gbk\"></head><body>"_s,
                              u" 2  2  <p>新闻 2</p>"_s, u" 3    -<p>新闻 3</p>"_s,
                              u"    3 +<p>新闻 3：已更正</p>"_s, u" 4  4  <p>新闻 4</p>"_s,
                              u" 5  5  <p>新闻 5</p>"_s,
                              u"    6 +<script src=\"http://evil.example/a.js\"></script>"_s,
                              u" 6  7  <p>新闻 6</p>"_s}));
        // insert() overwrites, so the colour compared is that of the last line with each mark.
        QCOMPARE(background.value(u'+'), QColor(0xc8, 0xf0, 0xc8));
        QCOMPARE(background.value(u'-'), QColor(0xf8, 0xc8, 0xc8));
    }

    // A one-line page: what changed within the line stands out from the rest of it.
    void changedPartOfALineMarked()
    {
        // These pages have no meta tag, so the content type has to name the charset for the
        // Chinese text to be decoded.
        TamperEvidence oneLine(Page::fromBody("<html><body><p>访问量 1239</p></body></html>",
                                              "text/html; charset=utf-8"),
                               kBaselineTime);
        oneLine.recordDifferent(Page::fromBody("<html><body><p>访问量 1240</p></body></html>",
                                               "text/html; charset=utf-8"),
                                kFirstTime);
        ChangeWindow window(u"示例新闻网"_s, kAddress, oneLine);
        QTRY_VERIFY(window.isReady());
        auto* view = child<QPlainTextEdit>(window, u"diffView"_s);
        QHash<QChar, QString> marked; // by the line's mark: the characters behind a colour
        QHash<QChar, QColor> colours;
        for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next()) {
            // Both pages have a single line, so each number takes one column and the mark sits at
            // index 4 instead of 6.
            const QString mark = block.text().mid(4, 1);
            if (mark != u"+"_s && mark != u"-"_s)
                continue;
            // A fragment is a run of characters with one format. The colour behind the whole line
            // belongs to the block format and does not show up here, so only the part marked
            // within the line is collected.
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                if (fragment.charFormat().hasProperty(QTextFormat::BackgroundBrush)) {
                    marked[mark.front()] += fragment.text();
                    colours[mark.front()] = fragment.charFormat().background().color();
                }
            }
        }
        // 1239 and 1240 share the leading 12 and the text after the number, which leaves 39
        // against 40.
        QCOMPARE(marked.value(u'-'), u"39"_s);
        QCOMPARE(marked.value(u'+'), u"40"_s);
        // Darker than the line colours 0xc8f0c8 and 0xf8c8c8 checked in diffView, so the changed
        // part stays visible on top of them.
        QCOMPARE(colours.value(u'+'), QColor(0x8c, 0xdc, 0x8c));
        QCOMPARE(colours.value(u'-'), QColor(0xf0, 0x96, 0x96));
    }

    // The pages as their bytes came (GBK here) and the diff in UTF-8.
    void savePages()
    {
        QTemporaryDir dir;
        ChangeWindow window(u"示例新闻网"_s, kAddress, evidence());
        QTRY_VERIFY(window.isReady());
        // Takes the place of the folder dialog and has to be set before the click, which asks for
        // the folder.
        window.setFolderChooser([&dir](QWidget*) { return dir.path(); });
        QSignalSpy saved(&window, &ChangeWindow::pagesSaved);
        QSignalSpy failed(&window, &ChangeWindow::saveFailed);
        child<QPushButton>(window, u"saveButton"_s)->click();
        // Counted right after click(), so saving must finish, and report, before the click
        // returns.
        QCOMPARE(saved.count(), 1);
        QCOMPARE(failed.count(), 0);
        // The window says where the files went.
        QCOMPARE(child<QLabel>(window, u"saveStatus"_s)->text(),
                 u"已保存到 %1：baseline.html、changed.html、changes.diff"_s.arg(
                     QDir::toNativeSeparators(dir.path())));
        // Compared as bytes: decoding the page and writing it out again in UTF-8 would fail here.
        QCOMPARE(readFile(dir.filePath(u"baseline.html"_s)), gbk(page(false)));
        QCOMPARE(readFile(dir.filePath(u"changed.html"_s)), gbk(page(true)));
        const QByteArray diff = readFile(dir.filePath(u"changes.diff"_s));
        // The file has to be the window's own diff byte for byte, not one worked out a second time
        // with other settings.
        QCOMPARE(diff, window.analysis().diff().unified());
        QVERIFY(diff.startsWith("--- baseline.html\n+++ changed.html\n@@ -1,8 +1,9 @@\n"));
        QVERIFY(diff.contains(u"+<p>新闻 3：已更正</p>\n"_s.toUtf8()));
    }

    void saveCancelledOrFailing_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("cancelled") << true;
        QTest::newRow("folder missing") << false;
    }

    void saveCancelledOrFailing()
    {
        QFETCH(bool, cancel);
        QTemporaryDir dir;
        // None of these parent folders exists, so opening a file for writing in there fails.
        const QString missing = dir.filePath(u"no/such/folder"_s);
        ChangeWindow window(u"示例新闻网"_s, kAddress, evidence());
        QTRY_VERIFY(window.isReady());
        // An empty path means the user cancelled. That is no failure, so neither signal may be
        // sent; the missing folder gives exactly one saveFailed, whose text names the file.
        window.setFolderChooser([&](QWidget*) { return cancel ? QString() : missing; });
        QSignalSpy saved(&window, &ChangeWindow::pagesSaved);
        QSignalSpy failed(&window, &ChangeWindow::saveFailed);
        child<QPushButton>(window, u"saveButton"_s)->click();
        QCOMPARE(saved.count(), 0);
        QCOMPARE(failed.count(), cancel ? 0 : 1);
        if (!cancel) {
            const QString message = failed.first().first().toString();
            QVERIFY2(message.startsWith(u"保存页面失败"_s) && message.contains(u"baseline.html"_s),
                     qPrintable(message));
        }
        // Neither case may leave a file behind in the temporary folder.
        QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    }

    // A page with suspicious changes becomes the baseline only after a question that names
    // them; a page that was merely edited takes one click.
    void acceptAsBaseline_data()
    {
        QTest::addColumn<QString>("changed");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QStringList>("named"); // empty: no question
        // Fragments that the question must contain; the second leaves out the line number and the
        // address.
        const QStringList named{u"第 6 行：新增外部脚本：http://evil.example/a.js"_s,
                                u"新增隐藏的外部框架"_s};
        QTest::newRow("suspicious, yes") << page(true) << true << named;
        QTest::newRow("suspicious, no") << page(true) << false << named;
        QTest::newRow("edited only")
            << QString(page(false)).replace(u"新闻 3"_s, u"新闻三"_s) << false << QStringList();
    }

    void acceptAsBaseline()
    {
        QFETCH(QString, changed);
        QFETCH(bool, answer);
        QFETCH(QStringList, named);
        TamperEvidence evidence(Page::fromBody(gbk(page(false)), "text/html"), kBaselineTime);
        evidence.recordDifferent(Page::fromBody(gbk(changed), "text/html"), kFirstTime);
        ChangeWindow window(u"示例新闻网"_s, kAddress, evidence);
        QStringList asked;
        // Records each question and answers at once, so the click runs through to the end without
        // a message box.
        window.setConfirmer([&](QWidget*, const QString& question) {
            asked << question;
            return answer;
        });
        QTRY_VERIFY(window.isReady());
        window.show();
        QSignalSpy chosen(&window, &ChangeWindow::newBaselineChosen);
        child<QPushButton>(window, u"acceptButton"_s)->click();
        QCOMPARE(asked.size(), named.isEmpty() ? 0 : 1);
        // With nothing named the loop does not run, so first() is not called on the empty list.
        for (const QString& n : named)
            QVERIFY2(asked.first().contains(n), qPrintable(asked.first()));
        // Accepted when there was nothing to ask about or the answer was yes.
        const bool accepted = named.isEmpty() || answer;
        QCOMPARE(chosen.count(), accepted ? 1 : 0);
        // Accepting closes the window and a refusal leaves it open for another look. This tells
        // something only because the window was shown before the click.
        QCOMPARE(window.isVisible(), !accepted);
        if (accepted) {
            // The signal carries the changed page as its original bytes, with the time it was seen
            // rather than the time of the click.
            QCOMPARE(chosen.first().at(0).value<Page>().bytes(), gbk(changed));
            QCOMPARE(chosen.first().at(1).toDateTime(), kFirstTime);
        }
    }

    void closeButton()
    {
        ChangeWindow window(u"示例新闻网"_s, kAddress, evidence());
        QTRY_VERIFY(window.isReady());
        window.show();
        QSignalSpy chosen(&window, &ChangeWindow::newBaselineChosen);
        child<QPushButton>(window, u"closeButton"_s)->click();
        QVERIFY(!window.isVisible());
        // Closing is not a choice: the baseline stays as it was.
        QCOMPARE(chosen.count(), 0);
    }

    // Evidence without a change: nothing to save or accept.
    void noChange()
    {
        ChangeWindow window(u"示例新闻网"_s, kAddress,
                            TamperEvidence(Page::fromBody("<p>a</p>", "text/html"), kBaselineTime));
        QTRY_VERIFY(window.isReady());
        QVERIFY(!child<QPushButton>(window, u"saveButton"_s)->isEnabled());
        QVERIFY(!child<QPushButton>(window, u"acceptButton"_s)->isEnabled());
        QCOMPARE(child<QLabel>(window, u"firstChangeTimeValue"_s)->text(), u"无"_s);
        auto* list = child<QListWidget>(window, u"suspiciousList"_s);
        // The list is not left empty: a single row says that nothing suspicious was found, so a
        // count of 1 need not mean a finding.
        QCOMPARE(list->count(), 1);
        QCOMPARE(list->item(0)->text(), u"未发现可疑变化"_s);
        QCOMPARE(child<QLabel>(window, u"linesValue"_s)->text(), u"增加 0 行，删除 0 行"_s);
        QCOMPARE(child<QPlainTextEdit>(window, u"diffView"_s)->toPlainText(), u"页面没有变化"_s);
    }

    // Lines that a rule ignores are greyed and say which rule; a change only
    // there is told as such.
    void ignoredLines()
    {
        const QString before = u"<p>新闻</p>\n<p>访问量：100</p>\n<p>尾</p>\n"_s;
        TamperEvidence evidence(Page::fromBody(before.toUtf8(), "text/html; charset=utf-8"),
                                kBaselineTime);
        evidence.recordDifferent(
            Page::fromBody(QString(before).replace(u"100"_s, u"101"_s).toUtf8(),
                           "text/html; charset=utf-8"),
            kFirstTime, true);
        TamperSettings settings;
        settings.sensitivity = TamperSettings::Sensitivity::SuspiciousOnly;
        // A text between slashes is a pattern to match, plain text is looked for anywhere in the
        // line; the notes below word the two differently. The first rule hits an unchanged line,
        // the second both sides of the changed one, and the last line of the page matches neither.
        settings.ignoreRules = {IgnoreRule::lines(u"/^<p>新闻/"_s), IgnoreRule::lines(u"访问量"_s)};
        ChangeWindow window(u"示例新闻网"_s, kAddress, evidence, settings);
        QTRY_VERIFY(window.isReady());
        auto* view = child<QPlainTextEdit>(window, u"diffView"_s);
        QStringList ignored;
        for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next()) {
            if (!block.text().contains(u"〔已忽略"_s))
                continue;
            ignored.append(block.text());
            // The first fragment starts at the left margin, so the grey has to cover the line
            // numbers as well as the code.
            const QTextCharFormat format = block.begin().fragment().charFormat();
            QCOMPARE(format.foreground().color(), QColor(0x80, 0x80, 0x80));
        }
        // The unchanged line is listed once with both numbers, the changed one once for each side,
        // and each names the rule that hit it.
        QCOMPARE(ignored,
                 (QStringList{u"1 1  <p>新闻</p>    〔已忽略：匹配 /^<p>新闻/ 的行〕"_s,
                              u"2   -<p>访问量：100</p>    〔已忽略：包含“访问量”的行〕"_s,
                              u"  2 +<p>访问量：101</p>    〔已忽略：包含“访问量”的行〕"_s}));
        auto* list = child<QListWidget>(window, u"suspiciousList"_s);
        QCOMPARE(list->item(0)->text(), u"只有被忽略规则忽略的部分有变化"_s);
    }

    // With the search engines' views: three diffs, and the differing view named first.
    void searchEngineViews()
    {
        const QByteArray visitor =
            "<html><head><title>示例</title></head><body><p>a</p></body></html>\n";
        // The newline put before the title makes it start a line of its own. Without it the added
        // line would begin with <html><head>, and the search for "+<title>" below would find
        // nothing.
        const QByteArray spider = QByteArray(visitor).replace("<title>示例", "\n<title>百家乐");
        TamperEvidence evidence(Page::fromBody(visitor, "text/html; charset=utf-8"), kBaselineTime);
        // Only the spider's page differs; the visitor arriving from a search gets the baseline
        // bytes again. recordDifferent is not called, so for ordinary visitors the page has not
        // changed.
        evidence.recordSearchEngineViews(Page::fromBody(spider, "text/html; charset=utf-8"),
                                         Page::fromBody(visitor, "text/html; charset=utf-8"),
                                         kFirstTime);
        ChangeWindow window(u"示例新闻网"_s, kAddress, evidence);
        QTRY_VERIFY(window.isReady());
        auto* tabs = child<QTabWidget>(window, u"viewTabs"_s);
        QCOMPARE(tabs->count(), 3);
        // Only the tab whose page differs carries the note （不同）.
        QCOMPARE(tabs->tabText(1), u"百度蜘蛛看到的页面（不同）"_s);
        QCOMPARE(tabs->tabText(2), u"从百度搜索进入的访客看到的页面"_s);
        QVERIFY(child<QPlainTextEdit>(window, u"spiderView"_s)
                    ->toPlainText()
                    .contains(u"+<title>百家乐</title>"_s));
        // An identical view shows a sentence in place of an empty diff.
        QCOMPARE(child<QPlainTextEdit>(window, u"searchVisitorView"_s)->toPlainText(),
                 u"与访客看到的页面相同"_s);
        auto* list = child<QListWidget>(window, u"suspiciousList"_s);
        QCOMPARE(list->item(0)->text(), u"搜索引擎看到的页面不同：百度蜘蛛看到的页面"_s);
        QVERIFY(list->item(1)->text().contains(u"黑帽SEO"_s));
        // Unlike in noChange, a difference in a search engine's view alone is enough to enable the
        // button.
        QVERIFY(child<QPushButton>(window, u"acceptButton"_s)->isEnabled());
    }

    // A second window on the same change takes the analysis the first one made.
    void reopeningReuses()
    {
        // Both windows must get this same object, because the analysis is kept in the cache
        // reached through it. The first window is gone before the second is built, so the analysis
        // has to outlive the window that asked for it.
        const TamperEvidence kept = evidence();
        {
            ChangeWindow window(u"示例新闻网"_s, kAddress, kept);
            QTRY_VERIFY(window.isReady());
        }
        ChangeWindow again(u"示例新闻网"_s, kAddress, kept);
        // Checked straight after construction, without running the event loop: a window that had
        // to analyse again would not be ready yet.
        QVERIFY(again.isAnalysed());
        // Compares addresses, so an equal but newly made analysis would fail.
        QCOMPARE(&again.analysis(), kept.analysisCache()->ready(QUrl(kAddress)).get());
    }

    void toolTip_data()
    {
        QTest::addColumn<QString>("changed");
        QTest::addColumn<QString>("text");
        QTest::newRow("suspicious") << page(true)
                                    << u"首次变化时间：2026-12-15 08:00:05\n"
                                       "第 6 行：新增外部脚本：http://evil.example/a.js"_s;
        // With nothing suspicious a general sentence stands in the place of the finding.
        QTest::newRow("edited only") << QString(page(false)).replace(u"新闻 3"_s, u"新闻三"_s)
                                     << u"首次变化时间：2026-12-15 08:00:05\n页面内容有变化"_s;
    }

    void toolTip()
    {
        QFETCH(QString, changed);
        QFETCH(QString, text);
        TamperEvidence evidence(Page::fromBody(gbk(page(false)), "text/html"), kBaselineTime);
        evidence.recordDifferent(Page::fromBody(gbk(changed), "text/html"), kFirstTime);
        QCOMPARE(TamperToolTip::text(TamperFacts::of(evidence, QUrl(kAddress))), text);
        // The facts can be taken from the evidence and its address or from a finished analysis.
        // Both ways must give the same text, here with default settings.
        const PageAnalysisCache::Analysis analysis =
            PageAnalysisCache::analyse(evidence, QUrl(kAddress), TamperSettings());
        QCOMPARE(TamperToolTip::text(TamperFacts::of(evidence, *analysis)), text);
    }
};

QTEST_MAIN(TestChangeWindow)
#include "tst_changewindow.moc"
