/*
 * Turns a state number into text and ink in the server cell of the watchdog's current row.
 * StateChanged() looks the row up afresh at each report, so a report lands on whichever row is
 * current when it arrives.
 */
#include "monitor/ConnectionStateDisplay.h"

#include "monitor/Watchdog.h"
#include "sites/SiteTableModel.h"

ConnectionStateDisplay::ConnectionStateDisplay(Watchdog* watchdog)
    : QObject(watchdog), m_watchdog(watchdog)
{
}

QString ConnectionStateDisplay::stateText(int state)
{
    switch (state) {
    case 1:
        return QStringLiteral("等待，连接中....");
    case 2:
        return QStringLiteral("找到所指定的网站...");
    case 3:
        return QStringLiteral("正在与主机连接...");
    case 4:
        return QStringLiteral("主机连接成功...");
    case 5:
        return QStringLiteral("向主机发送请求...");
    case 6:
        return QStringLiteral("发送请求已成功...");
    case 7:
        return QStringLiteral("正在接收主机响应...");
    case 8:
        return QStringLiteral("接收到主机的响应...");
    case 9:
        return QStringLiteral("正在解除与主机连接...");
    case 10:
        return QStringLiteral("与主机解除了连接...");
    case 11:
        return QStringLiteral("通讯出现错误...");
    case 12:
        return QStringLiteral("所有数据接收到...");
    default:
        return {};
    }
}

void ConnectionStateDisplay::StateChanged(int State)
{
    SiteTableModel* model = m_watchdog->model();
    const int row = m_watchdog->CurrentRow();
    // Rows count from 1, and CurrentRow can lie outside the table: with 3 sites, 0 and 4 both end
    // here.
    if (row < 1 || row > model->SiteCount())
        return;
    const SiteRowRef item = model->rowRef(row);
    // Green comes before the text is looked up, so a number without text, such as 0, recolours the
    // cell and keeps its old words. State 11 turns red further down.
    model->setCellInk(item, SiteTableModel::ColServer, CellInk::Green);
    const QString text = stateText(State);
    if (text.isEmpty())
        return;
    if (State == 11)
        model->setCellInk(item, SiteTableModel::ColServer, CellInk::Red);
    model->setCellText(item, SiteTableModel::ColServer, text);
}
