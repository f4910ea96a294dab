/*
 * Shows what changed between a watched page and its baseline, and lets the operator save both
 * pages with their diff or choose the changed page as the new baseline. The constructor builds the
 * window with waiting texts and takes the analysis from the evidence's cache, at once if it is
 * ready, otherwise through a future. showAnalysis then fills the list of suspicious changes and
 * queues one PendingDiff for each view, and fillSlice writes that queue in short turns of a timer
 * until ready is emitted. The queue points into m_analysis, which must stay unchanged while it is
 * worked off.
 */
#include "ChangeWindow.h"

#include "DurableFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString timeText(const QDateTime& time)
{
    return time.isValid() ? time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                          : QStringLiteral("无");
}

// The label is made without a parent; the layout it is added to gives it one. Its text can be
// selected, so that addresses and times can be copied.
QLabel* valueLabel(const QString& objectName, const QString& text)
{
    auto* label = new QLabel(text);
    label->setObjectName(objectName);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

const QColor kAddedColour(0xc8, 0xf0, 0xc8);
const QColor kRemovedColour(0xf8, 0xc8, 0xc8);
const QColor kHunkColour(0xdd, 0xe4, 0xf0);
// What changed within a changed line, darker than its line.
const QColor kAddedPartColour(0x8c, 0xdc, 0x8c);
const QColor kRemovedPartColour(0xf0, 0x96, 0x96);
const QColor kIgnoredColour(0xee, 0xee, 0xee);
const QColor kIgnoredText(0x80, 0x80, 0x80);

// Each slice of a diff view's filling stops after this long, so that the
// window answers between slices.
constexpr qint64 kSliceMs = 15;

} // namespace

ChangeWindow::ChangeWindow(const QString& siteName, const QString& address, TamperEvidence evidence,
                           QWidget* parent)
    : ChangeWindow(siteName, address, std::move(evidence), TamperSettings(), parent)
{
}

ChangeWindow::ChangeWindow(const QString& siteName, const QString& address, TamperEvidence evidence,
                           const TamperSettings& settings, QWidget* parent)
    : QDialog(parent), m_evidence(std::move(evidence)), m_settings(settings),
      m_chooseFolder([](QWidget* owner) {
          // The folder and the confirmation are asked for through function members, which save and
          // acceptAsBaseline call without knowing about the dialogs behind them.
          return QFileDialog::getExistingDirectory(owner, QStringLiteral("选择保存页面的文件夹"));
      }),
      m_confirm([](QWidget* owner, const QString& question) {
          QMessageBox box(QMessageBox::Warning, QStringLiteral("设为新基准"), question,
                          QMessageBox::Yes | QMessageBox::No, owner);
          // Pressing Enter in the box keeps the old baseline.
          box.setDefaultButton(QMessageBox::No);
          return box.exec() == QMessageBox::Yes;
      })
{
    setObjectName(QStringLiteral("ChangeWindow"));
    setModal(false);
    setWindowTitle(QStringLiteral("页面变化 - %1").arg(siteName));

    auto* summary = new QFormLayout;
    summary->addRow(QStringLiteral("网站名称："),
                    valueLabel(QStringLiteral("siteNameValue"), siteName));
    summary->addRow(QStringLiteral("网址："), valueLabel(QStringLiteral("addressValue"), address));
    summary->addRow(
        QStringLiteral("基准页面时间："),
        valueLabel(QStringLiteral("baselineTimeValue"), timeText(m_evidence.baselineTime())));
    summary->addRow(QStringLiteral("首次变化时间："),
                    valueLabel(QStringLiteral("firstChangeTimeValue"),
                               timeText(m_evidence.firstChangedTime())));
    summary->addRow(
        QStringLiteral("最近变化时间："),
        valueLabel(QStringLiteral("latestChangeTimeValue"), timeText(m_evidence.latestTime())));
    summary->addRow(
        QStringLiteral("页面大小："),
        valueLabel(QStringLiteral("bytesValue"),
                   QStringLiteral("%1 字节 → %2 字节")
                       .arg(PageChangeAnalysis::receivedBytes(m_evidence.baseline()).size())
                       .arg(PageChangeAnalysis::receivedBytes(m_evidence.changedPage()).size())));
    m_linesLabel = valueLabel(QStringLiteral("linesValue"), QStringLiteral("正在分析…"));
    summary->addRow(QStringLiteral("行数变化："), m_linesLabel);

    auto* suspiciousBox = new QGroupBox(QStringLiteral("可疑变化"));
    suspiciousBox->setObjectName(QStringLiteral("suspiciousBox"));
    m_suspiciousList = new QListWidget;
    m_suspiciousList->setObjectName(QStringLiteral("suspiciousList"));
    auto* suspiciousLayout = new QVBoxLayout(suspiciousBox);
    suspiciousLayout->addWidget(m_suspiciousList);

    m_diffView = newDiffView(QStringLiteral("diffView"));
    m_diffView->setPlainText(QStringLiteral("正在分析…"));
    m_tabs = new QTabWidget;
    m_tabs->setObjectName(QStringLiteral("viewTabs"));
    m_tabs->addTab(m_diffView, QStringLiteral("与基准页面比较"));
    // With the baseline comparison as the one tab, the bar would offer no choice, so it is hidden.
    m_tabs->tabBar()->setVisible(m_evidence.hasSearchEngineViews());

    auto* splitter = new QSplitter(Qt::Vertical);
    splitter->setObjectName(QStringLiteral("splitter"));
    splitter->addWidget(suspiciousBox);
    splitter->addWidget(m_tabs);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 4);

    auto* saveButton = new QPushButton(QStringLiteral("保存页面…"));
    saveButton->setObjectName(QStringLiteral("saveButton"));
    m_saveButton = saveButton;
    auto* acceptButton = new QPushButton(QStringLiteral("设为新基准"));
    acceptButton->setObjectName(QStringLiteral("acceptButton"));
    auto* closeButton = new QPushButton(QStringLiteral("关闭"));
    closeButton->setObjectName(QStringLiteral("closeButton"));
    // The diff goes with the pages: saving waits for the analysis.
    saveButton->setEnabled(false);
    // Unlike saving, this does not wait for the analysis; baselineQuestion has its own warning for
    // a page still being analysed.
    acceptButton->setEnabled(m_evidence.hasChange());
    auto* buttons = new QHBoxLayout;
    m_saveStatus = new QLabel;
    m_saveStatus->setObjectName(QStringLiteral("saveStatus"));
    m_saveStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    buttons->addWidget(m_saveStatus, 1);
    buttons->addStretch();
    buttons->addWidget(saveButton);
    buttons->addWidget(acceptButton);
    buttons->addWidget(closeButton);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(summary);
    layout->addWidget(splitter, 1);
    layout->addLayout(buttons);
    resize(900, 640);

    auto* waiting = new QListWidgetItem(QStringLiteral("正在分析…"));
    // Without flags the placeholder can be neither selected nor activated. showAnalysis clears it
    // away.
    waiting->setFlags(Qt::NoItemFlags);
    m_suspiciousList->addItem(waiting);

    // An interval of zero fires each time the event loop comes round, so clicks and repaints get
    // their turn between two slices.
    m_filler.setInterval(0);
    connect(&m_filler, &QTimer::timeout, this, &ChangeWindow::fillSlice);
    const QUrl site = QUrl::fromUserInput(address);
    const std::shared_ptr<PageAnalysisCache> cache = m_evidence.analysisCache();
    // A finished analysis for this address and these settings is shown without a waiting phase.
    // The filling still begins from the timer, so ready is not emitted inside the constructor and
    // the caller has time to connect to it.
    if (PageAnalysisCache::Analysis done = cache->ready(site, m_settings)) {
        showAnalysis(std::move(done));
    } else {
        // Connected before setFuture, so that the end of a future that finishes at once is not
        // missed.
        connect(&m_watcher, &QFutureWatcher<PageAnalysisCache::Analysis>::finished, this,
                [this]() { showAnalysis(m_watcher.result()); });
        m_watcher.setFuture(cache->analysis(m_evidence, site, m_settings));
    }

    connect(saveButton, &QPushButton::clicked, this, &ChangeWindow::save);
    connect(acceptButton, &QPushButton::clicked, this, &ChangeWindow::acceptAsBaseline);
    connect(closeButton, &QPushButton::clicked, this, &ChangeWindow::close);
    connect(m_suspiciousList, &QListWidget::itemClicked, this, &ChangeWindow::showItemLine);
    // Clicks and the keyboard both lead to the line. A double click may arrive through both
    // signals and then just selects the same line again.
    connect(m_suspiciousList, &QListWidget::itemActivated, this, &ChangeWindow::showItemLine);
}

const PageChangeAnalysis& ChangeWindow::analysis() const
{
    // Until the analysis arrives callers get a shared empty one, so the reference is valid at any
    // time.
    static const PageChangeAnalysis none;
    return m_analysis ? *m_analysis : none;
}

QPlainTextEdit* ChangeWindow::newDiffView(const QString& objectName)
{
    auto* view = new QPlainTextEdit;
    view->setObjectName(objectName);
    view->setReadOnly(true);
    // The view is read-only, and an undo history would keep a second record of every line filled
    // in.
    view->setUndoRedoEnabled(false);
    // One diff line stays one visual line, which together with the fixed font keeps the number
    // columns aligned.
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    return view;
}

void ChangeWindow::showAnalysis(PageAnalysisCache::Analysis analysis)
{
    m_analysis = std::move(analysis);
    m_linesLabel->setText(QStringLiteral("增加 %1 行，删除 %2 行")
                              .arg(m_analysis->linesAdded())
                              .arg(m_analysis->linesRemoved()));
    m_suspiciousList->clear();
    fillSuspiciousList();
    m_diffView->clear();
    // Starts at hunk 0 with line -1, meaning that the hunk's header is still to be written. The
    // first flag says that nothing is in the view yet. Line tracking is on for this view alone,
    // since showLine moves within m_diffView.
    m_pending.push_back({m_diffView, &m_analysis->diff(), 0, -1, true, true, 0});
    int index = 0;
    for (const PageChangeAnalysis::View& view : m_analysis->views()) {
        QPlainTextEdit* edit = newDiffView(index == 0 ? QStringLiteral("spiderView")
                                                      : QStringLiteral("searchVisitorView"));
        ++index;
        m_tabs->addTab(edit, view.differs ? view.name + QStringLiteral("（不同）") : view.name);
        m_pending.push_back({edit, &view.diff, 0, -1, true, false, 0});
    }
    m_saveButton->setEnabled(m_evidence.hasChange());
    m_filler.start();
}

void ChangeWindow::fillSuspiciousList()
{
    // Differing search engine views come first, each with a heading and its own suspicious
    // changes. These items carry no line number, so a click on them moves nothing.
    for (const PageChangeAnalysis::View& view : m_analysis->views()) {
        if (!view.differs)
            continue;
        auto* item =
            new QListWidgetItem(QStringLiteral("搜索引擎看到的页面不同：%1").arg(view.name));
        m_suspiciousList->addItem(item);
        for (const SuspiciousChange& change : view.suspicious)
            m_suspiciousList->addItem(
                QStringLiteral("（%1）%2").arg(view.name, change.description()));
    }
    const QList<SuspiciousChange>& changes = m_analysis->suspiciousChanges();
    // Something did change, yet nothing is left once the ignore rules are applied. Saying so tells
    // the operator why the list is otherwise empty, instead of claiming that nothing suspicious
    // was found.
    if (changes.isEmpty() && m_suspiciousList->count() == 0 && m_evidence.hasChange() &&
        !m_analysis->changedAfterRules() && !m_settings.ignoreRules.isEmpty()) {
        auto* item = new QListWidgetItem(QStringLiteral("只有被忽略规则忽略的部分有变化"));
        item->setFlags(Qt::NoItemFlags);
        m_suspiciousList->addItem(item);
        return;
    }
    for (const SuspiciousChange& change : changes) {
        auto* item = new QListWidgetItem(
            QStringLiteral("第 %1 行：%2").arg(change.line).arg(change.description()));
        // The line number travels with the item; showItemLine reads it back from the same role.
        item->setData(Qt::UserRole, change.line);
        m_suspiciousList->addItem(item);
    }
    // The count is tested too, so this sentence cannot stand below findings from a search engine
    // view.
    if (changes.isEmpty() && m_suspiciousList->count() == 0) {
        auto* item = new QListWidgetItem(QStringLiteral("未发现可疑变化"));
        item->setFlags(Qt::NoItemFlags);
        m_suspiciousList->addItem(item);
    }
}

// Works on the front of the queue and can stop after any step: the hunk, the line and the block
// number reached are kept in the PendingDiff, and the next timer tick goes on from there.
void ChangeWindow::fillSlice()
{
    QElapsedTimer clock;
    clock.start();
    while (!m_pending.empty()) {
        PendingDiff& pending = m_pending.front();
        const LineDiff& diff = *pending.diff;
        // The column width follows from the largest start plus count over all hunks. A hunk at 95
        // with 10 lines gives 105, so three digits. It is worked out again in each slice from the
        // same diff, so the columns of later slices line up with the earlier ones.
        int widest = 1;
        for (const LineDiff::Hunk& hunk : diff.hunks())
            widest =
                std::max({widest, hunk.oldStart + hunk.oldCount, hunk.newStart + hunk.newCount});
        const int width = int(QString::number(widest).size());
        const auto number = [width](int line) {
            return line > 0 ? QStringLiteral("%1").arg(line, width)
                            : QString(width, QLatin1Char(' '));
        };
        QTextCursor cursor(pending.view->document());
        cursor.movePosition(QTextCursor::End);
        // The whole slice is one edit, so the document is laid out once at its end and not after
        // each line.
        cursor.beginEditBlock();
        const auto addBlock = [&](const QString& text, const QColor& colour,
                                  const QColor& ink = QColor(),
                                  const QList<LineDiff::Line::Span>& parts = {},
                                  qsizetype partsFrom = 0, const QColor& partColour = QColor()) {
            // A new document already has one empty block, which takes the first text. Inserting a
            // block there too would leave a blank line on top and shift the block numbers by one.
            if (!pending.first)
                cursor.insertBlock();
            pending.first = false;
            // A new block takes over the format of the one before it, so the format is set even
            // without a colour; otherwise a context line after an added one would stay green.
            QTextBlockFormat format;
            if (colour.isValid())
                format.setBackground(colour);
            cursor.setBlockFormat(format);
            QTextCharFormat characters;
            if (ink.isValid())
                characters.setForeground(ink);
            cursor.setCharFormat(characters);
            cursor.insertText(text);
            // Spans count from the start of the line's own text, while the block begins with
            // numbers and mark. With three-digit columns that prefix is 3+1+3+1+1 = 9 characters,
            // so a span starting at 4 is marked from column 13.
            const int start = cursor.block().position();
            for (const LineDiff::Line::Span& part : parts) {
                // A second cursor does the marking, which leaves the writing cursor at the end of
                // the text.
                QTextCursor marked(pending.view->document());
                marked.setPosition(start + int(partsFrom + part.start));
                marked.setPosition(start + int(partsFrom + part.start + part.length),
                                   QTextCursor::KeepAnchor);
                QTextCharFormat partFormat;
                partFormat.setBackground(partColour);
                marked.mergeCharFormat(partFormat);
            }
            // Gives the number of the block just written and counts on; showLine later finds the
            // block by this number.
            return pending.block++;
        };
        int done = 0;
        while (pending.hunk < diff.hunks().size()) {
            // The clock is read at every 64th step only, to keep its cost out of the loop. A slice
            // can therefore run a little over its time, and each one makes progress.
            if ((++done & 63) == 0 && clock.elapsed() >= kSliceMs)
                break;
            const LineDiff::Hunk& hunk = diff.hunks().at(pending.hunk);
            if (pending.line < 0) {
                addBlock(hunk.header(), kHunkColour);
                pending.line = 0;
                continue;
            }
            // The hunk is done. Setting the line back to -1 makes the next round write the header
            // of the following hunk.
            if (pending.line >= hunk.lines.size()) {
                ++pending.hunk;
                pending.line = -1;
                continue;
            }
            const LineDiff::Line& line = hunk.lines.at(pending.line++);
            QChar mark = QLatin1Char(' ');
            QColor colour;
            if (line.kind == LineDiff::Line::Kind::Added) {
                mark = QLatin1Char('+');
                colour = kAddedColour;
            } else if (line.kind == LineDiff::Line::Kind::Removed) {
                mark = QLatin1Char('-');
                colour = kRemovedColour;
            }
            QString text = number(line.oldLine) + QLatin1Char(' ') + number(line.newLine) +
                           QLatin1Char(' ') + mark;
            const qsizetype textFrom = text.size();
            text += line.text;
            QColor ink;
            QList<LineDiff::Line::Span> parts = line.changed;
            // ignoredBy is the index of the rule that covers the line, and its label is appended
            // to the text. A context line gets the grey ink but no background.
            if (line.ignoredBy >= 0) {
                text += QStringLiteral("    〔已忽略：%1〕")
                            .arg(m_analysis->ruleLabels().value(line.ignoredBy));
                if (line.kind != LineDiff::Line::Kind::Context)
                    colour = kIgnoredColour;
                ink = kIgnoredText;
                parts.clear(); // an ignored line is greyed, not marked
            }
            const int at = addBlock(text, colour, ink, parts, textFrom,
                                    line.kind == LineDiff::Line::Kind::Added ? kAddedPartColour
                                                                             : kRemovedPartColour);
            // Pairs of new line number and block, appended in the order of the diff. The binary
            // search in showLine relies on these numbers rising; lines without a new number are
            // left out.
            if (pending.trackLines && line.newLine > 0)
                m_blockOfLine.emplace_back(line.newLine, at);
        }
        const bool finished = pending.hunk >= diff.hunks().size();
        if (finished) {
            if (diff.isCut())
                addBlock(
                    QStringLiteral("……差异过长，其余部分未显示；请用“保存页面…”保存两个页面后比较"),
                    QColor());
            // An empty diff means different things: no change at all, a main page where just the
            // line endings differ, or a search engine view equal to what visitors see. A diff that
            // was cut short is never reported as empty.
            if (pending.trackLines && !m_evidence.pageChanged())
                addBlock(QStringLiteral("页面没有变化"), QColor());
            else if (diff.isEmpty() && !diff.isCut())
                addBlock(pending.trackLines ? QStringLiteral("两个页面只有换行符不同")
                                            : QStringLiteral("与访客看到的页面相同"),
                         QColor());
        }
        // Must come before both returns below, or the document would stay inside an open edit
        // between slices.
        cursor.endEditBlock();
        if (!finished)
            return; // the next slice goes on from here
        pending.view->moveCursor(QTextCursor::Start);
        // The reference pending is dead from here on and must not be used below.
        m_pending.erase(m_pending.begin());
        // With time left, a short diff is followed by the next one in the same slice. An empty
        // queue falls through to stop the timer.
        if (clock.elapsed() >= kSliceMs && !m_pending.empty())
            return;
    }
    m_filler.stop();
    emit ready();
}

void ChangeWindow::showLine(int line)
{
    // Nothing to go to yet: the filling has not reached a numbered line, or the diff has none.
    if (m_blockOfLine.empty())
        return;
    auto it =
        std::lower_bound(m_blockOfLine.cbegin(), m_blockOfLine.cend(), std::make_pair(line, 0));
    if (it == m_blockOfLine.cend())
        --it;
    const QTextBlock block = m_diffView->document()->findBlockByNumber(it->second);
    QTextCursor cursor(block);
    // Selecting the whole line makes it stand out after the jump.
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    m_diffView->setTextCursor(cursor);
    m_diffView->centerCursor();
}

void ChangeWindow::showItemLine(QListWidgetItem* item)
{
    const QVariant line = item->data(Qt::UserRole);
    // Headings and notes in the list have no line stored and are passed over.
    if (line.isValid())
        showLine(line.toInt());
}

// Writes the two pages as the bytes received, and the unified diff, under fixed names. The first
// failure ends it, and files written before that stay in the folder. The diff comes from
// analysis(), which is empty until the analysis is there; that is why the save button waits for
// it.
Result<void> ChangeWindow::savePages(const QString& folder) const
{
    const std::pair<QString, QByteArray> files[] = {
        {fileNameBaseline(), PageChangeAnalysis::receivedBytes(m_evidence.baseline())},
        {fileNameChanged(), PageChangeAnalysis::receivedBytes(m_evidence.changedPage())},
        {fileNameDiff(), analysis().diff().unified(fileNameBaseline(), fileNameChanged())},
    };
    for (const auto& [name, bytes] : files) {
        const QString path = QDir(folder).filePath(name);
        const Result<void> written = DurableFile::write(path, bytes);
        if (!written) {
            return Error{written.error().kind,
                         QStringLiteral("保存页面失败：无法写入文件 %1（%2）")
                             .arg(QDir::toNativeSeparators(path), written.error().text)};
        }
    }
    return {};
}

void ChangeWindow::save()
{
    const QString folder = m_chooseFolder(this);
    // An empty folder means that the choice was cancelled: neither signal is sent and the old
    // status text stays.
    if (folder.isEmpty())
        return;
    if (const Result<void> saved = savePages(folder); saved) {
        m_saveStatus->setText(QStringLiteral("已保存到 %1：%2、%3、%4")
                                  .arg(QDir::toNativeSeparators(folder), fileNameBaseline(),
                                       fileNameChanged(), fileNameDiff()));
        emit pagesSaved(folder);
    } else {
        // The success text of an earlier save must not stand beside a failure.
        m_saveStatus->clear();
        emit saveFailed(saved.error().text);
    }
}

QString ChangeWindow::saveStatus() const
{
    return m_saveStatus->text();
}

// Returns the question to ask before the baseline is replaced; an empty text means that none is
// needed. That is so when the analysis is done and found no suspicious change.
QString ChangeWindow::baselineQuestion() const
{
    if (!m_analysis)
        return QStringLiteral("页面仍在分析中，尚不知道是否有可疑变化。\n\n仍要把它设为新基准吗？");
    const QList<SuspiciousChange>& changes = m_analysis->suspiciousChanges();
    if (changes.isEmpty())
        return {};
    QStringList lines;
    constexpr int kNamed = 5;
    for (qsizetype i = 0; i < changes.size() && i < kNamed; ++i)
        lines << QStringLiteral("第 %1 行：%2")
                     .arg(changes.at(i).line)
                     .arg(changes.at(i).description());
    // The number is the total, not the rest: with eight changes, five are named and the last line
    // says 8.
    if (changes.size() > kNamed)
        lines << QStringLiteral("……共 %1 处").arg(changes.size());
    return QStringLiteral("这个页面有可疑变化：\n%1\n\n仍要把它设为新基准吗？")
        .arg(lines.join(QLatin1Char('\n')));
}

void ChangeWindow::acceptAsBaseline()
{
    const QString question = baselineQuestion();
    if (!question.isEmpty() && !m_confirm(this, question))
        return;
    // When the page itself did not change, there is no change time to hand over, so the baseline's
    // own time goes with it.
    emit newBaselineChosen(m_evidence.changedPage(), m_evidence.pageChanged()
                                                         ? m_evidence.firstChangedTime()
                                                         : m_evidence.baselineTime());
    close();
}
