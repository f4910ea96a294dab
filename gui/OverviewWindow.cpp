/*
 * Shows the overview as HTML, exports it as a status page and edits the settings of the periodic
 * writer. A refresh draws twice: first from a snapshot taken on the window's thread, then again
 * once a pool thread has added the history. The settings controls are filled from the writer at
 * construction, and later changes go back to it through applyAuto(). Write failures reported by
 * the writer appear as a message while the window is visible.
 */
#include "OverviewWindow.h"

#include "CsvSaveDialog.h"
#include "MessageBox.h"
#include "OsErrorText.h"
#include "StatusPage.h"
#include "StatusPageWriter.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTextBrowser>
#include <QThreadPool>
#include <QVBoxLayout>

// Qt::Window keeps this a separate top-level window even with a parent, which still owns it. The
// writer must not be null, since its settings are read below.
OverviewWindow::OverviewWindow(Snapshot snapshot, QString historyPath, StatusPageWriter* writer,
                               QWidget* parent)
    : QWidget(parent, Qt::Window), m_snapshot(std::move(snapshot)),
      m_historyPath(std::move(historyPath)), m_writer(writer), m_view(new QTextBrowser),
      m_autoBox(new QCheckBox(QStringLiteral("定时写出状态页，每"))), m_minutesBox(new QSpinBox),
      m_folderBox(new QLineEdit), m_groupsBox(new QCheckBox(QStringLiteral("包含分组")))
{
    setObjectName(QStringLiteral("OverviewWindow"));
    setWindowTitle(QStringLiteral("总览"));
    resize(720, 640);
    m_view->setObjectName(QStringLiteral("overviewView"));
    // A clicked link must not make the browser load it in place of the overview.
    m_view->setOpenLinks(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_view, 1);

    auto* buttons = new QHBoxLayout;
    auto* refreshButton = new QPushButton(QStringLiteral("刷新"));
    refreshButton->setObjectName(QStringLiteral("refreshButton"));
    connect(refreshButton, &QPushButton::clicked, this, &OverviewWindow::refresh);
    auto* exportButton = new QPushButton(QStringLiteral("导出状态页…"));
    exportButton->setObjectName(QStringLiteral("exportStatusPageButton"));
    connect(exportButton, &QPushButton::clicked, this, &OverviewWindow::askExport);
    buttons->addWidget(refreshButton);
    buttons->addStretch(1);
    buttons->addWidget(exportButton);
    layout->addLayout(buttons);

    auto* autoBox = new QGroupBox(QStringLiteral("状态页"));
    auto* autoLayout = new QVBoxLayout(autoBox);
    auto* line = new QHBoxLayout;
    m_autoBox->setObjectName(QStringLiteral("statusPageAutoBox"));
    m_minutesBox->setObjectName(QStringLiteral("statusPageMinutesBox"));
    m_minutesBox->setRange(StatusPageWriter::Settings::kMinMinutes,
                           StatusPageWriter::Settings::kMaxMinutes);
    m_minutesBox->setSuffix(QStringLiteral(" 分钟"));
    m_folderBox->setObjectName(QStringLiteral("statusPageFolderBox"));
    m_folderBox->setPlaceholderText(QStringLiteral("写入的文件夹"));
    m_groupsBox->setObjectName(QStringLiteral("statusPageGroupsBox"));
    auto* choose = new QPushButton(QStringLiteral("选择…"));
    choose->setObjectName(QStringLiteral("statusPageFolderButton"));
    line->addWidget(m_autoBox);
    line->addWidget(m_minutesBox);
    line->addWidget(new QLabel(QStringLiteral("写入")));
    line->addWidget(m_folderBox, 1);
    line->addWidget(choose);
    autoLayout->addLayout(line);
    auto* note = new QLabel(QStringLiteral(
        "写入文件夹中的 "
        "index.html，可由任何网站服务器提供；页面不含关键字、忽略规则和密码等机密信息。"));
    note->setWordWrap(true);
    autoLayout->addWidget(m_groupsBox);
    autoLayout->addWidget(note);
    layout->addWidget(autoBox);

    // The controls are filled before their signals are connected. Otherwise setChecked() on the
    // first box could call applyAuto() while the minutes and the folder still hold their initial
    // values, and those would be saved over the real settings.
    const StatusPageWriter::Settings& s = m_writer->settings();
    m_autoBox->setChecked(s.enabled);
    m_minutesBox->setValue(s.minutes);
    m_folderBox->setText(s.folder);
    m_groupsBox->setChecked(s.groups);
    connect(m_autoBox, &QCheckBox::toggled, this, &OverviewWindow::applyAuto);
    connect(m_groupsBox, &QCheckBox::toggled, this, &OverviewWindow::applyAuto);
    // editingFinished comes on Enter or when the focus leaves, so a half-typed number or path is
    // not saved at each keystroke.
    connect(m_minutesBox, &QSpinBox::editingFinished, this, &OverviewWindow::applyAuto);
    connect(m_folderBox, &QLineEdit::editingFinished, this, &OverviewWindow::applyAuto);
    connect(choose, &QPushButton::clicked, this, [this] {
        auto* dialog = new QFileDialog(this, QStringLiteral("状态页写入的文件夹"),
                                       m_folderBox->text().isEmpty() ? CsvSaveDialog::startFolder()
                                                                     : m_folderBox->text());
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        dialog->setLabelText(QFileDialog::Accept, QStringLiteral("选择"));
        dialog->setLabelText(QFileDialog::Reject, QStringLiteral("取消"));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& folder) {
            m_folderBox->setText(folder);
            // setText() does not emit editingFinished, so the chosen folder has to be applied by
            // hand.
            applyAuto();
        });
        dialog->open();
    });
    connect(m_writer, &StatusPageWriter::written, this,
            [this](const QString& path, const Result<void>& result) {
                // The writer also works while this window is hidden; a failure then opens no
                // message box.
                if (!isVisible())
                    return;
                if (!result.ok())
                    MessageBox::show(QStringLiteral("无法写入状态页 %1：%2")
                                         .arg(path, OsErrorText::describe(result.error().kind,
                                                                          result.error().text)));
            });
    // Comes last because it draws into the finished view. ready() follows through the event loop,
    // so a caller that connects right after construction still receives it.
    refresh();
}

// Gathers all four controls into one Settings value, whichever of them changed, and hands it to
// the writer as a whole.
void OverviewWindow::applyAuto()
{
    StatusPageWriter::Settings s;
    s.enabled = m_autoBox->isChecked();
    s.minutes = m_minutesBox->value();
    // Outer blanks are dropped from the saved value, while the box keeps the text as typed.
    s.folder = m_folderBox->text().trimmed();
    s.groups = m_groupsBox->isChecked();
    // editingFinished also fires when nothing was altered, for instance on tabbing through a box;
    // equal settings are not saved again.
    if (s == m_writer->settings())
        return;
    if (const Result<void> saved = m_writer->setSettings(s); !saved)
        MessageBox::show(QStringLiteral("无法保存设置文件 duvidar.ini：%1")
                             .arg(OsErrorText::describe(saved.error().kind, saved.error().text)));
}

// Runs twice per refresh, without and then with the history. Groups and reasons are switched on
// here whatever the groups box says, as that box governs the written pages.
void OverviewWindow::display(const SiteOverview& overview)
{
    m_overview = overview;
    StatusPage::Options options;
    options.groups = true;
    options.reasons = true;
    m_view->setHtml(StatusPage::html(m_overview, options));
}

void OverviewWindow::refresh()
{
    // The snapshot reads the live table, so it is taken here and not on the pool thread. Showing
    // it at once fills the window while the history is still being read.
    SiteOverview overview = m_snapshot();
    display(overview);
    // Numbers this reading. If refresh is pressed twice, the readings are 1 and 2; when reading 1
    // arrives, m_generation is already 2, so it is dropped without a ready(), even if it finishes
    // last.
    const quint64 generation = ++m_generation;
    QPointer<OverviewWindow> self(this);
    // The worker gets its own copies of the overview and the path and does not touch the window,
    // which may be closed meanwhile. The lambda is mutable because readHistory() fills in the
    // captured overview, which is then moved on.
    QThreadPool::globalInstance()->start(
        [self, overview = std::move(overview), path = m_historyPath, generation]() mutable {
            overview.readHistory(path);
            // Posted to the application object, which outlives the window, so that the QPointer is
            // tested on the GUI thread, where the window is deleted. Testing it on the worker
            // would leave a gap between the test and the use.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, overview = std::move(overview), generation] {
                    // Only the latest reading is shown.
                    if (!self || self->m_generation != generation)
                        return;
                    self->display(overview);
                    emit self->ready();
                },
                Qt::QueuedConnection);
        });
}

void OverviewWindow::askExport()
{
    QFileDialog* dialog = CsvSaveDialog::make(this, QStringLiteral("导出状态页"),
                                              QStringLiteral("网站运行状态.html"));
    dialog->setObjectName(QStringLiteral("statusPageSaveDialog"));
    dialog->setNameFilter(QStringLiteral("网页 (*.html)"));
    // A name typed without an extension gets one: "status" becomes "status.html".
    dialog->setDefaultSuffix(QStringLiteral("html"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) {
        if (!path.isEmpty())
            m_writer->writeTo(path, m_groupsBox->isChecked());
    });
    // open() returns at once; the choice arrives through fileSelected, and the dialog deletes
    // itself on closing.
    dialog->open();
}
