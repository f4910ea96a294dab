#include "ChangeWindow.h"

#include <QDir>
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
#include <QSaveFile>
#include <QSplitter>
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

} // namespace

ChangeWindow::ChangeWindow(const QString& siteName, const QString& address, TamperEvidence evidence,
                           QWidget* parent)
    : QDialog(parent), m_evidence(std::move(evidence)),
      // Without a changed page the baseline page is compared with itself: an
      // empty page in its place would show the whole baseline as removed.
      m_analysis(PageChangeAnalysis::analyse(m_evidence.baseline(),
                                             m_evidence.hasChange() ? m_evidence.firstChanged()
                                                                    : m_evidence.baseline(),
                                             QUrl::fromUserInput(address))),
      m_chooseFolder([](QWidget* owner) {
          return QFileDialog::getExistingDirectory(owner, QStringLiteral("选择保存页面的文件夹"));
      }),
      m_confirm([](QWidget* owner, const QString& question) {
          QMessageBox box(QMessageBox::Warning, QStringLiteral("设为新基准"), question,
                          QMessageBox::Yes | QMessageBox::No, owner);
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
    summary->addRow(QStringLiteral("页面大小："),
                    valueLabel(QStringLiteral("bytesValue"), QStringLiteral("%1 字节 → %2 字节")
                                                                 .arg(m_analysis.bytesBefore())
                                                                 .arg(m_analysis.bytesAfter())));
    summary->addRow(
        QStringLiteral("行数变化："),
        valueLabel(QStringLiteral("linesValue"), QStringLiteral("增加 %1 行，删除 %2 行")
                                                     .arg(m_analysis.linesAdded())
                                                     .arg(m_analysis.linesRemoved())));

    auto* suspiciousBox = new QGroupBox(QStringLiteral("可疑变化"));
    suspiciousBox->setObjectName(QStringLiteral("suspiciousBox"));
    m_suspiciousList = new QListWidget;
    m_suspiciousList->setObjectName(QStringLiteral("suspiciousList"));
    auto* suspiciousLayout = new QVBoxLayout(suspiciousBox);
    suspiciousLayout->addWidget(m_suspiciousList);

    m_diffView = new QPlainTextEdit;
    m_diffView->setObjectName(QStringLiteral("diffView"));
    m_diffView->setReadOnly(true);
    m_diffView->setUndoRedoEnabled(false);
    m_diffView->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_diffView->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    auto* splitter = new QSplitter(Qt::Vertical);
    splitter->setObjectName(QStringLiteral("splitter"));
    splitter->addWidget(suspiciousBox);
    splitter->addWidget(m_diffView);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 4);

    auto* saveButton = new QPushButton(QStringLiteral("保存页面…"));
    saveButton->setObjectName(QStringLiteral("saveButton"));
    auto* acceptButton = new QPushButton(QStringLiteral("设为新基准"));
    acceptButton->setObjectName(QStringLiteral("acceptButton"));
    auto* closeButton = new QPushButton(QStringLiteral("关闭"));
    closeButton->setObjectName(QStringLiteral("closeButton"));
    saveButton->setEnabled(m_evidence.hasChange());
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

    fillSuspiciousList();
    fillDiffView();

    connect(saveButton, &QPushButton::clicked, this, &ChangeWindow::save);
    connect(acceptButton, &QPushButton::clicked, this, &ChangeWindow::acceptAsBaseline);
    connect(closeButton, &QPushButton::clicked, this, &ChangeWindow::close);
    connect(m_suspiciousList, &QListWidget::itemClicked, this, &ChangeWindow::showItemLine);
    connect(m_suspiciousList, &QListWidget::itemActivated, this, &ChangeWindow::showItemLine);
}

void ChangeWindow::fillSuspiciousList()
{
    const QList<SuspiciousChange>& changes = m_analysis.suspiciousChanges();
    for (const SuspiciousChange& change : changes) {
        auto* item = new QListWidgetItem(
            QStringLiteral("第 %1 行：%2").arg(change.line).arg(change.description()));
        item->setData(Qt::UserRole, change.line);
        m_suspiciousList->addItem(item);
    }
    if (changes.isEmpty()) {
        auto* item = new QListWidgetItem(QStringLiteral("未发现可疑变化"));
        item->setFlags(Qt::NoItemFlags);
        m_suspiciousList->addItem(item);
    }
}

void ChangeWindow::fillDiffView()
{
    const LineDiff& diff = m_analysis.diff();
    int widest = 1;
    for (const LineDiff::Hunk& hunk : diff.hunks()) {
        widest = std::max({widest, hunk.oldStart + hunk.oldCount, hunk.newStart + hunk.newCount});
    }
    const int width = int(QString::number(widest).size());
    const auto number = [width](int line) {
        return line > 0 ? QStringLiteral("%1").arg(line, width) : QString(width, QLatin1Char(' '));
    };

    QTextDocument* document = m_diffView->document();
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    bool first = true;
    int block = 0;
    const auto addBlock = [&](const QString& text, const QColor& colour) {
        if (!first)
            cursor.insertBlock();
        first = false;
        QTextBlockFormat format;
        if (colour.isValid())
            format.setBackground(colour);
        cursor.setBlockFormat(format);
        cursor.insertText(text);
        return block++;
    };
    for (const LineDiff::Hunk& hunk : diff.hunks()) {
        addBlock(hunk.header(), kHunkColour);
        for (const LineDiff::Line& line : hunk.lines) {
            QChar mark = QLatin1Char(' ');
            QColor colour;
            if (line.kind == LineDiff::Line::Kind::Added) {
                mark = QLatin1Char('+');
                colour = kAddedColour;
            } else if (line.kind == LineDiff::Line::Kind::Removed) {
                mark = QLatin1Char('-');
                colour = kRemovedColour;
            }
            const int at = addBlock(number(line.oldLine) + QLatin1Char(' ') + number(line.newLine) +
                                        QLatin1Char(' ') + mark + line.text,
                                    colour);
            if (line.newLine > 0)
                m_blockOfLine.emplace_back(line.newLine, at);
        }
    }
    if (!m_evidence.hasChange())
        addBlock(QStringLiteral("页面没有变化"), QColor());
    else if (diff.isEmpty())
        addBlock(QStringLiteral("两个页面只有换行符不同"), QColor());
    cursor.endEditBlock();
    m_diffView->moveCursor(QTextCursor::Start);
}

void ChangeWindow::showLine(int line)
{
    if (m_blockOfLine.empty())
        return;
    auto it =
        std::lower_bound(m_blockOfLine.cbegin(), m_blockOfLine.cend(), std::make_pair(line, 0));
    if (it == m_blockOfLine.cend())
        --it;
    const QTextBlock block = m_diffView->document()->findBlockByNumber(it->second);
    QTextCursor cursor(block);
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    m_diffView->setTextCursor(cursor);
    m_diffView->centerCursor();
}

void ChangeWindow::showItemLine(QListWidgetItem* item)
{
    const QVariant line = item->data(Qt::UserRole);
    if (line.isValid())
        showLine(line.toInt());
}

bool ChangeWindow::savePages(const QString& folder, QString* message) const
{
    const std::pair<QString, QByteArray> files[] = {
        {fileNameBaseline(), PageChangeAnalysis::receivedBytes(m_evidence.baseline())},
        {fileNameChanged(), PageChangeAnalysis::receivedBytes(m_evidence.firstChanged())},
        {fileNameDiff(), m_analysis.diff().unified(fileNameBaseline(), fileNameChanged())},
    };
    for (const auto& [name, bytes] : files) {
        const QString path = QDir(folder).filePath(name);
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() ||
            !file.commit()) {
            if (message) {
                *message = QStringLiteral("保存页面失败：无法写入文件 %1（%2）")
                               .arg(QDir::toNativeSeparators(path), file.errorString());
            }
            return false;
        }
    }
    return true;
}

void ChangeWindow::save()
{
    const QString folder = m_chooseFolder(this);
    if (folder.isEmpty())
        return;
    QString message;
    if (savePages(folder, &message)) {
        m_saveStatus->setText(QStringLiteral("已保存到 %1：%2、%3、%4")
                                  .arg(QDir::toNativeSeparators(folder), fileNameBaseline(),
                                       fileNameChanged(), fileNameDiff()));
        emit pagesSaved(folder);
    } else {
        m_saveStatus->clear();
        emit saveFailed(message);
    }
}

QString ChangeWindow::saveStatus() const
{
    return m_saveStatus->text();
}

QString ChangeWindow::baselineQuestion() const
{
    const QList<SuspiciousChange>& changes = m_analysis.suspiciousChanges();
    if (changes.isEmpty())
        return {};
    QStringList lines;
    constexpr int kNamed = 5;
    for (qsizetype i = 0; i < changes.size() && i < kNamed; ++i)
        lines << QStringLiteral("第 %1 行：%2")
                     .arg(changes.at(i).line)
                     .arg(changes.at(i).description());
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
    emit newBaselineChosen(m_evidence.firstChanged(), m_evidence.firstChangedTime());
    close();
}
