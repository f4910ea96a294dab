/*
 * Switches the tamper check of ticked rows on or off, one row at a time. tamperCommand walks a
 * fixed list of row references and hands each newly activated row to TakeBaseline, which fetches
 * the address through the shared Inet and keeps the page in the row. Rows can vanish during a
 * fetch or pause, so both methods turn a reference back into a number with rowNumberOf, where 0
 * means the row is gone.
 */
#include "monitor/TamperBaseline.h"

#include "app/MessageBox.h"
#include "fetch/FetchError.h"
#include "fetch/Inet.h"
#include "monitor/MonitorCycle.h"
#include "monitor/Pause.h"
#include "monitor/SiteCheck.h"
#include "monitor/Watchdog.h"
#include "sites/SiteList.h"
#include "sites/SiteTableModel.h"

namespace {
const QString kTamperKey = QStringLiteral("gm");
}

TamperBaseline::TamperBaseline(Watchdog* watchdog) : QObject(watchdog), m_watchdog(watchdog) {}

void TamperBaseline::tamperCommand()
{
    // Stays 3 only if no ticked row was met, which triggers the closing message; 0 and 1 record
    // that the last ticked row was switched off or on.
    int marker = 3;
    if (m_watchdog->Monitoring() == 0) {
        MessageBox::show(QStringLiteral("激活挂马检测前，必须先激活监测状态！"));
        return;
    }
    SiteTableModel* model = m_watchdog->model();
    // The rows as they stand now; the scan keeps to them whatever commands run
    // during its waits, skipping the ones removed meanwhile.
    QList<SiteRowRef> rows;
    for (int r = 1; r <= model->SiteCount(); ++r)
        rows.append(model->rowRef(r));

    int lastScanned = 0;
    for (const SiteRowRef& item : rows) {
        // Looked up afresh on each pass, since a removal above shifts the number: row 4 becomes 3
        // once row 2 is gone.
        const int number = model->rowNumberOf(item);
        if (number == 0)
            continue;
        lastScanned = number;
        m_watchdog->setCurrentRow(number);
        if (!item->checked)
            continue;
        if (item->cells[SiteTableModel::ColTamper].text != SiteCheck::tamperOffText()) {
            model->setCell(item, SiteTableModel::ColTamper, CellInk::WindowText,
                           SiteCheck::tamperOffText());
            marker = 0;
            continue;
        }
        marker = 1;
        model->setCell(item, SiteTableModel::ColTamper, CellInk::Green, QStringLiteral("已激活"));
        m_watchdog->setButtonEnabled(kTamperKey, false);
        TakeBaseline(number);
        Pause(m_watchdog->cycle()->pacingMs());
        m_watchdog->setButtonEnabled(kTamperKey, true);
    }
    // Leaves CurrentRow one past the last row scanned, capped by the present count: last scanned 5
    // with 3 rows left gives 4, an empty table gives 1.
    m_watchdog->setCurrentRow(qMin(lastScanned, model->SiteCount()) + 1);
    if (marker == 3)
        MessageBox::show(QStringLiteral("请选择你需要挂马监测网站！"));
}

void TamperBaseline::TakeBaseline(int row)
{
    SiteTableModel* model = m_watchdog->model();
    SiteList* sites = m_watchdog->sites();
    const SiteRowRef item = model->rowRef(row);
    if (!item)
        return;
    // Declared outside the try so that both handlers can pass on what OpenPage filled in before it
    // threw.
    FetchResult fetch;
    try {
        m_watchdog->inet()->setProtocol(Inet::kProtocolHttp);
        sites->setCurrentItem(item);
        sites->setCurrentCell(SiteTableModel::ColUrl);
        emit snapshotStarted(row);
        Page page = m_watchdog->inet()->OpenPage(item->cells[SiteTableModel::ColUrl].text, &fetch);
        // A row removed during the fetch keeps nothing; its successor must not
        // inherit a baseline it never asked for.
        if (model->rowNumberOf(item) != 0)
            item->baselinePage = std::move(page);
    } catch (const FetchError& e) {
        m_watchdog->check()->RecordTimeout(item, e.reason(), &fetch);
    } catch (const std::exception& e) {
        m_watchdog->check()->RecordTimeout(item, QString::fromLocal8Bit(e.what()), &fetch);
    }
    // Sent after success and failure alike, with 0 if the row was removed during the fetch.
    emit snapshotFinished(model->rowNumberOf(item));
}
