#include "monitor/SiteCheck.h"

#include "fetch/FetchError.h"
#include "fetch/Inet.h"
#include "monitor/AlarmPlayer.h"
#include "sites/SiteList.h"

#include <QDir>

namespace {
using M = SiteTableModel;

QString phaseTimes(const FetchResult& r)
{
    return QStringLiteral("解析 %1 ms，连接 %2 ms，TLS %3 ms，首字节 %4 ms，总计 %5 ms")
        .arg(qRound(r.nameLookupMs))
        .arg(qRound(r.connectMs))
        .arg(qRound(r.tlsMs))
        .arg(qRound(r.firstByteMs))
        .arg(qRound(r.totalMs));
}
} // namespace

SiteCheck::SiteCheck(SiteList* sites, Inet* inet, AlarmPlayer* player, const QString& programFolder,
                     QObject* parent)
    : QObject(parent), m_sites(sites), m_inet(inet), m_player(player),
      m_alarmPath(QDir(programFolder).filePath(QStringLiteral("01.wav")))
{
}

QString SiteCheck::tamperOffText()
{
    return QStringLiteral("未激活");
}

void SiteCheck::CheckSite(int row)
{
    SiteTableModel* model = m_sites->model();
    const SiteRowRef item = model->rowRef(row);
    if (!item)
        return;
    // The check keeps its own reference: commands run during the fetch may point
    // CurrentItem elsewhere, renumber the table or remove this very row.
    FetchResult fetch;
    try {
        m_inet->setProtocol(Inet::kProtocolHttp);
        m_sites->setCurrentItem(item);
        m_sites->setCurrentCell(M::ColUrl);
        // Address and keyword as they stood when the check began: an edit made
        // during the fetch applies from the next check on.
        const QString url = item->cells[M::ColUrl].text;
        const QString keyword = item->cells[M::ColKeyword].text;
        Page page = m_inet->OpenPage(url, &fetch);
        m_currentPage = std::move(page);
        if (model->rowNumberOf(item) == 0)
            return; // removed while its page was on the way
        m_sites->setCurrentItem(item);
        writeServerToolTip(item, fetch);

        // The comparison goes first: a page whose bytes equal the baseline's
        // takes over what is known about them, which spares the keyword search
        // a second look at the same bytes.
        const bool tamperOn = item->cells[M::ColTamper].text != tamperOffText();
        const bool unchanged = !tamperOn || item->baselinePage.sameText(m_currentPage);

        // Keyword: exact, case-sensitive; an empty keyword is found in any non-empty page.
        const bool found =
            keyword.isEmpty() ? !m_currentPage.isTextEmpty() : m_currentPage.containsText(keyword);

        bool tamperGood = true;
        m_sites->setCurrentCell(M::ColTamper);
        if (tamperOn) {
            if (!unchanged) {
                model->setCell(item, M::ColTamper, CellInk::Red, QStringLiteral("有木马"));
                tamperGood = false;
            } else {
                model->setCell(item, M::ColTamper, CellInk::Green, QStringLiteral("正常"));
            }
        } else {
            model->setCell(item, M::ColTamper, CellInk::Green, tamperOffText());
        }

        auto& counters = item->counters;
        if (found && tamperGood) {
            model->setCell(item, M::ColStatus, CellInk::Green, QStringLiteral("正常"));
            model->setCellToolTip(item, M::ColStatus,
                                  QStringLiteral("HTTP %1，关键词已找到").arg(fetch.httpStatus));
            ++counters[1];
            model->setCell(item, M::ColNormal, CellInk::Green, QString::number(counters[1]));
            counters[3] = 0;
            m_timeoutStreak = 0;
            return;
        }

        QStringList reasons;
        if (!found)
            reasons << QStringLiteral("关键词未找到");
        if (!tamperGood)
            reasons << QStringLiteral("页面与基准页不同");
        model->setCell(item, M::ColStatus, CellInk::Red, QStringLiteral("故障"));
        model->setCellToolTip(item, M::ColStatus, reasons.join(QStringLiteral("，")));
        ++counters[2];
        model->setCell(item, M::ColErrors, CellInk::Red, QString::number(counters[2]));
        ++counters[3];
        if (counters[3] <= 1)
            return;
        ++counters[4];
        model->setCell(item, M::ColAlarms, CellInk::Red, QString::number(counters[4]));
        PlayAlarm();
    } catch (const FetchError& e) {
        RecordTimeout(item, e.reason(), &fetch);
    } catch (const std::exception& e) {
        RecordTimeout(item, QString::fromLocal8Bit(e.what()), &fetch);
    }
}

void SiteCheck::RecordTimeout(const SiteRowRef& item, const QString& reason,
                              const FetchResult* fetch)
{
    SiteTableModel* model = m_sites->model();
    if (!item || model->rowNumberOf(item) == 0)
        return; // the row is gone: its failure has nowhere to be shown
    m_sites->setCurrentItem(item);
    if (fetch)
        writeServerToolTip(item, *fetch);
    auto& counters = item->counters;
    ++m_timeoutStreak;
    model->setCell(item, M::ColStatus, CellInk::Red, QStringLiteral("超时"));
    model->setCellToolTip(item, M::ColStatus, reason);
    if (m_timeoutStreak > 1) {
        ++counters[4];
        model->setCell(item, M::ColAlarms, CellInk::Red, QString::number(counters[4]));
        PlayAlarm();
    } else {
        ++counters[2];
        model->setCell(item, M::ColErrors, CellInk::Red, QString::number(counters[2]));
    }
}

void SiteCheck::PlayAlarm()
{
    emit alarmRaised();
    if (!m_player)
        return;
    m_player->setCommand(QStringLiteral("Close"));
    m_player->setDeviceType(QStringLiteral("Waveaudio"));
    m_player->setFileName(m_alarmPath);
    m_player->setCommand(QStringLiteral("open"));
    m_player->setCommand(QStringLiteral("play"));
    m_player->setCommand(QStringLiteral("PREV"));
}

void SiteCheck::writeServerToolTip(const SiteRowRef& item, const FetchResult& fetch)
{
    m_sites->model()->setCellToolTip(item, SiteTableModel::ColServer, phaseTimes(fetch));
}
