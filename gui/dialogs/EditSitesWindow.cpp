/*
 * Walks through site rows in one form, either the ticked ones in table order or a single given
 * row. showNextTicked() picks a row and fills the boxes; okClicked() saves through the SiteList
 * and asks for the next row, closing the window when there is none. Rows are tracked by reference
 * and looked up in the table again before use, because the table can change while the window is
 * open.
 */
#include "dialogs/EditSitesWindow.h"

#include "MessageBox.h"
#include "OsErrorText.h"
#include "Twips.h"
#include "sites/DataFolder.h"
#include "sites/SiteList.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {
const SiteFieldsForm::Layout kLayout = {
    "Dialog1",
    "网站编辑",
    Qt::Dialog,
    600,
    {QRect(1410, 240, 3075, 300), QRect(1410, 840, 3075, 300), QRect(1410, 1410, 3075, 300)}};

void showFromStart(QLineEdit* box, const QString& text)
{
    box->setText(text);
    // A long address shows its beginning, not its tail.
    box->setCursorPosition(0);
}
} // namespace

EditSitesWindow::EditSitesWindow(SiteList* sites, QWidget* parent)
    : SiteFieldsForm(kLayout, parent), m_sites(sites)
{
    build();
}

EditSitesWindow::EditSitesWindow(SiteList* sites, const SiteRowRef& row, QWidget* parent)
    : SiteFieldsForm(kLayout, parent), m_sites(sites), m_only(row), m_single(true)
{
    build();
}

// Called by both constructors after m_only and m_single are set, since the first showNextTicked()
// already chooses its path by them. With no row to show, the boxes stay unfilled and okClicked()
// has nothing to save.
void EditSitesWindow::build()
{
    Twips::place(new QLabel(QStringLiteral("网站名称："), this), "Label1", 465, 315, 945, 255);
    Twips::place(new QLabel(QStringLiteral("监测页面："), this), "Label2", 480, 915, 945, 255);
    Twips::place(new QLabel(QStringLiteral("网站关键词："), this), "Label3", 315, 1455, 1170, 255);
    connect(m_ok, &QPushButton::clicked, this, &EditSitesWindow::okClicked);
    connect(m_cancel, &QPushButton::clicked, this, &EditSitesWindow::cancelClicked);
    showNextTicked();
}

int EditSitesWindow::editRow() const
{
    return m_sites->table()->numberOf(m_editItem.lock());
}

bool EditSitesWindow::showNextTicked()
{
    SiteTable* table = m_sites->table();
    if (m_single) {
        const SiteRowRef only = m_only.lock();
        m_editItem.reset();
        // The single row is shown once: the call after its OK returns false, which closes the
        // window. A row no longer in the table is refused too.
        if (m_onlyShown || table->numberOf(only) == 0)
            return false;
        m_onlyShown = true;
        m_editItem = only;
        showFromStart(m_nameBox, only->name);
        showFromStart(m_urlBox, only->url);
        showFromStart(m_keywordBox, only->keyword);
        return true;
    }
    // Rows already looked at are passed over, wherever deletions moved them;
    // rows added at the end are still reached.
    for (int r = 1; r <= table->count(); ++r) {
        const SiteRowRef row = table->at(r);
        if (m_seen.contains(row.get()))
            continue;
        // Marked before the tick is tested, so an unticked row isn't revisited if it is ticked
        // later. With rows 1 to 3 and only 2 ticked, the first call marks 1 and 2 and shows 2; the
        // next marks 3 and returns false.
        m_seen.insert(row.get());
        m_lookedAt.append(row);
        if (row->checked) {
            m_editItem = row;
            showFromStart(m_nameBox, row->name);
            showFromStart(m_urlBox, row->url);
            showFromStart(m_keywordBox, row->keyword);
            return true;
        }
    }
    m_editItem.reset();
    return false;
}

void EditSitesWindow::okClicked()
{
    const SiteRowRef row = m_editItem.lock();
    // m_lookedAt can keep a deleted row alive, so a successful lock() doesn't prove that the row
    // is still in the table. A deleted row is not saved, and the window moves on.
    if (row && m_sites->table()->numberOf(row) > 0) {
        const Result<void> saved =
            m_sites->editSite(row, m_nameBox->text(), m_urlBox->text(), m_keywordBox->text());
        if (!saved.ok()) {
            // The row keeps its old values and stays shown, so nothing typed is lost.
            MessageBox::show(
                QStringLiteral("无法保存网站列表文件 %1，修改未保存：%2")
                    .arg(QLatin1String(DataFolder::kSiteFileName),
                         OsErrorText::describe(saved.error().kind, saved.error().text)));
            return;
        }
    }
    if (!showNextTicked())
        close();
}

void EditSitesWindow::cancelClicked()
{
    close();
}
