/*
 * Takes a list of sites from the clipboard or a file, previews it and adds the ticked rows to the
 * site list. Every source ends in showText(): showFile() reads the bytes, showBytes() decodes
 * them, and showText() has them compared with the present sites and fills the model. The model's
 * ticksChanged() drives updateSummary(), which also decides whether OK can be pressed. The window
 * closes by itself only after the sites have been added.
 */
#include "dialogs/ImportSitesWindow.h"

#include "CsvSaveDialog.h"
#include "MessageBox.h"
#include "OsErrorText.h"
#include "dialogs/ImportPreviewModel.h"
#include "sites/DataFolder.h"
#include "sites/SiteList.h"
#include "sites/SiteListText.h"

#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace {
// A list of sites is a few megabytes at most; anything far larger is not one.
constexpr qint64 kLargestFile = 64 * 1024 * 1024;
} // namespace

ImportSitesWindow::ImportSitesWindow(SiteList* sites, QWidget* parent)
    : QWidget(parent, Qt::Window), m_sites(sites), m_model(new ImportPreviewModel(this))
{
    setObjectName(QStringLiteral("ImportSitesWindow"));
    setWindowTitle(QStringLiteral("导入网站"));
    auto* layout = new QVBoxLayout(this);
    auto* hint = new QLabel(
        QStringLiteral("在 Excel 或 WPS 中选中单元格并复制，然后点“粘贴”（或按 Ctrl+V）；"
                       "或选择 CSV 文件、制表符分隔的文本文件（如“Unicode 文本”）。\n"
                       "各列依次为：名称、网址、关键字、分组（可不填）。"
                       "第一行若没有网址，当作标题行。"),
        this);
    hint->setWordWrap(true);
    layout->addWidget(hint);

    auto* sources = new QHBoxLayout;
    auto* paste = new QPushButton(QStringLiteral("粘贴"), this);
    paste->setObjectName(QStringLiteral("pasteButton"));
    auto* file = new QPushButton(QStringLiteral("选择文件…"), this);
    file->setObjectName(QStringLiteral("fileButton"));
    sources->addWidget(paste);
    sources->addWidget(file);
    sources->addStretch();
    layout->addLayout(sources);

    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("previewTable"));
    m_table->setModel(m_model);
    m_table->verticalHeader()->hide();
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->horizontalHeader()->setStretchLastSection(true);
    // Thousands of rows: a fixed height instead of one measured per row.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    layout->addWidget(m_table, 1);

    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("importSummary"));
    m_summary->setWordWrap(true);
    layout->addWidget(m_summary);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_ok = new QPushButton(QStringLiteral("加入"), this);
    m_ok->setObjectName(QStringLiteral("okButton"));
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    buttons->addWidget(m_ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    // The window shortcut context makes the paste keys work whichever widget of this window has
    // the focus. The action must be added to the window, since a shortcut is inactive while its
    // action belongs to no widget.
    auto* pasteKey = new QAction(this);
    pasteKey->setShortcut(QKeySequence::Paste);
    pasteKey->setShortcutContext(Qt::WindowShortcut);
    addAction(pasteKey);
    connect(pasteKey, &QAction::triggered, this, &ImportSitesWindow::pasteClipboard);
    // Esc closes it, as it closes the add and edit windows.
    auto* escape = new QAction(this);
    escape->setObjectName(QStringLiteral("escClose"));
    escape->setShortcut(QKeySequence(Qt::Key_Escape));
    escape->setShortcutContext(Qt::WindowShortcut);
    addAction(escape);
    connect(escape, &QAction::triggered, this, &QWidget::close);
    connect(paste, &QPushButton::clicked, this, &ImportSitesWindow::pasteClipboard);
    connect(file, &QPushButton::clicked, this, &ImportSitesWindow::chooseFile);
    connect(m_ok, &QPushButton::clicked, this, &ImportSitesWindow::okClicked);
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
    connect(m_model, &ImportPreviewModel::ticksChanged, this, &ImportSitesWindow::updateSummary);
    resize(760, 480);
    // No rows have been set yet and so no signal has come; this call puts up the "no data" text
    // and disables OK.
    updateSummary();
}

void ImportSitesWindow::showText(const QString& text)
{
    // Gathered anew on each call, so duplicates are judged against the list as it is now,
    // including sites added while this window was open.
    QList<SiteKey> existing;
    const SiteTable* table = m_sites->table();
    existing.reserve(table->count());
    // Rows of the table are numbered from 1, so the loop runs up to and including count().
    for (int r = 1; r <= table->count(); ++r) {
        const SiteRowRef row = table->at(r);
        existing.append({row->name, row->url, row->keyword});
    }
    m_model->setRows(SiteImport::readText(text, existing));
    // Only the narrow tick column is fitted to its contents; the last column stretches to fill the
    // rest.
    m_table->resizeColumnToContents(ImportPreviewModel::Tick);
}

void ImportSitesWindow::showBytes(const QByteArray& bytes)
{
    showText(SiteListText::decode(bytes).text);
}

bool ImportSitesWindow::showFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        MessageBox::show(QStringLiteral("无法读取文件 %1：%2").arg(path, file.errorString()));
        return false;
    }
    // Checked before readAll(), so an oversized file is never loaded into memory. The limit is
    // 67108864 bytes, and a file of exactly that size still passes.
    if (file.size() > kLargestFile) {
        MessageBox::show(QStringLiteral("文件 %1 太大，不像网站列表").arg(path));
        return false;
    }
    showBytes(file.readAll());
    return true;
}

void ImportSitesWindow::pasteClipboard()
{
    // A clipboard without text yields an empty string, which is still passed on and replaces the
    // rows shown before.
    showText(QGuiApplication::clipboard()->text());
}

void ImportSitesWindow::chooseFile()
{
    auto* dialog =
        new QFileDialog(this, QStringLiteral("选择网站列表文件"), CsvSaveDialog::startFolder(),
                        QStringLiteral("网站列表 (*.csv *.txt *.tsv);;所有文件 (*)"));
    dialog->setObjectName(QStringLiteral("importFileDialog"));
    // Qt's own dialog is used instead of the system's, and it shows the labels set below.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setLabelText(QFileDialog::LookIn, QStringLiteral("位置："));
    dialog->setLabelText(QFileDialog::FileName, QStringLiteral("文件名："));
    dialog->setLabelText(QFileDialog::FileType, QStringLiteral("文件类型："));
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("打开"));
    dialog->setLabelText(QFileDialog::Reject, QStringLiteral("取消"));
    // Nothing keeps a pointer to the dialog, so it deletes itself on closing. open() returns at
    // once, and the chosen path arrives later through fileSelected.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) {
        if (!path.isEmpty())
            showFile(path);
    });
    dialog->open();
}

void ImportSitesWindow::okClicked()
{
    const QList<SiteEntry> sites = m_model->tickedSites();
    // A second guard beside the button that updateSummary() disables: addSites() is never called
    // with an empty list.
    if (sites.isEmpty()) {
        MessageBox::show(QStringLiteral("没有勾选可加入的网站"));
        return;
    }
    // All sites go in with a single call. On failure the preview and its ticks are left alone, so
    // the operator can press OK again once the cause is removed.
    const Result<void> added = m_sites->addSites(sites);
    if (!added.ok()) {
        MessageBox::show(QStringLiteral("无法写入网站列表文件 %1，网站未加入：%2")
                             .arg(QLatin1String(DataFolder::kSiteFileName),
                                  OsErrorText::describe(added.error().kind, added.error().text)));
        return;
    }
    emit sitesImported(int(sites.size()));
    // close() merely hides a window that is not set to delete itself, so the rows are dropped
    // first. The model's signal then also updates the summary and the button, and the same rows
    // cannot be added a second time.
    m_model->setRows({});
    close();
}

void ImportSitesWindow::updateSummary()
{
    const int total = m_model->rowCount();
    // A text made of just a title row has no rows but does have a header; it gets the full summary
    // with zeros, which tells the operator that the line was taken as a title.
    if (total == 0 && !m_model->read().header) {
        m_summary->setText(QStringLiteral("尚无数据"));
        m_ok->setEnabled(false);
        return;
    }
    // Each arg() fills the lowest-numbered marker left, so the calls must follow the order %1 to
    // %6. Ten rows with two duplicates, one empty field and one bad address start with six ticked;
    // ticking a duplicate makes that seven, while the other counts stay, as they come from the
    // marks.
    m_summary->setText(
        QStringLiteral("共 %1 行%2：勾选 %3 行；已在列表中 %4 行，有空项 %5 行，网址有误 %6 行。"
                       "分组暂只显示，不保存。")
            .arg(total)
            .arg(m_model->read().header ? QStringLiteral("（第一行为标题，未计入）") : QString())
            .arg(m_model->tickedCount())
            .arg(m_model->count(SiteImport::Mark::Duplicate))
            .arg(m_model->count(SiteImport::Mark::Empty))
            .arg(m_model->count(SiteImport::Mark::BadAddress)));
    m_ok->setEnabled(m_model->tickedCount() > 0);
}
