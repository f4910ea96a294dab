/*
 * Edits ticked sites one at a time in a single window. Load shows the first; each OK finds the
 * shown row again, writes the boxes into it and saves, then moves to the next ticked row or
 * closes. ExchangeSiteFields copies both ways, and findNextTicked keeps its place by row identity,
 * since row numbers may shift between clicks.
 */
#include "dialogs/Dialog1.h"

#include "app/Twips.h"
#include "monitor/Watchdog.h"
#include "sites/SiteList.h"
#include "sites/SiteTableModel.h"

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
} // namespace

Dialog1::Dialog1(Watchdog* watchdog, QWidget* parent)
    : SiteFieldsForm(kLayout, parent), m_watchdog(watchdog)
{
    Twips::place(new QLabel(QStringLiteral("网站名称："), this), "Label1", 465, 315, 945, 255);
    Twips::place(new QLabel(QStringLiteral("监测页面："), this), "Label2", 480, 915, 945, 255);
    Twips::place(new QLabel(QStringLiteral("网站关键词："), this), "Label3", 315, 1455, 1170, 255);
    connect(m_ok, &QPushButton::clicked, this, &Dialog1::OKButtonClick);
    connect(m_cancel, &QPushButton::clicked, this, &Dialog1::CancelButtonClick);
    Load();
}

void Dialog1::ExchangeSiteFields(int row, int direction)
{
    SiteList* sites = m_watchdog->sites();
    SiteTableModel* model = sites->model();
    const SiteRowRef item = model->rowRef(row);
    if (!item)
        return;
    sites->setCurrentItem(item);
    const std::pair<int, QLineEdit*> pairs[] = {{SiteTableModel::ColName, m_text1},
                                                {SiteTableModel::ColUrl, m_text2},
                                                {SiteTableModel::ColKeyword, m_text3}};
    for (const auto& [cell, box] : pairs) {
        sites->setCurrentCell(cell);
        if (direction == 0)
            box->setText(item->cells[cell].text);
        else
            model->setCellText(item, cell, box->text());
    }
}

// With rows 1 and 3 of three ticked, the first call stops at 1; the second passes it, marks 2 and
// stops at 3. A row seen unticked is marked too, so ticking it later does not bring it up.
bool Dialog1::findNextTicked()
{
    SiteTableModel* model = m_watchdog->model();
    // Rows already looked at are passed over, wherever deletions moved them;
    // rows added at the end are still reached.
    for (int r = 1; r <= model->SiteCount(); ++r) {
        const SiteRowRef item = model->rowRef(r);
        if (m_seen.contains(item.get()))
            continue;
        m_seen.insert(item.get());
        // Holding the row keeps its address in use; otherwise a new row could get a deleted row's
        // address and pass for seen.
        m_lookedAt.append(item);
        if (item->checked) {
            m_editRow = r;
            m_editItem = item;
            return true;
        }
    }
    m_editRow = 0;
    m_editItem.reset();
    return false;
}

void Dialog1::Load()
{
    if (findNextTicked()) {
        m_editDirection = 0;
        ExchangeSiteFields(m_editRow, m_editDirection);
    }
}

void Dialog1::OKButtonClick()
{
    SiteTableModel* model = m_watchdog->model();
    // m_lookedAt keeps even a deleted row alive, so lock() alone does not prove it is still in the
    // table; the row number decides.
    const SiteRowRef item = m_editItem.lock();
    const int row = item ? model->rowNumberOf(item) : 0;
    if (row > 0) {
        m_editRow = row;
        m_editDirection = 1;
        ExchangeSiteFields(m_editRow, m_editDirection);
        // Saved row by row, so Cancel drops only the edits of the row then shown.
        m_watchdog->sites()->SaveSiteFile();
    }
    if (findNextTicked()) {
        m_editDirection = 0;
        ExchangeSiteFields(m_editRow, m_editDirection);
        return;
    }
    m_editRow = 0;
    close();
}

void Dialog1::CancelButtonClick()
{
    close();
}
