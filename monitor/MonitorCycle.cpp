#include "monitor/MonitorCycle.h"

#include "app/MessageBox.h"
#include "monitor/Pause.h"
#include "monitor/SiteCheck.h"
#include "monitor/Watchdog.h"
#include "sites/SiteList.h"
#include "sites/SiteTableModel.h"

#include <QSet>
#include <QTimer>

namespace {
const QString kStartStop = QStringLiteral("ks");
} // namespace

MonitorCycle::MonitorCycle(Watchdog* watchdog)
    : QObject(watchdog), m_watchdog(watchdog), m_timer1(new QTimer(watchdog)),
      m_timer2(new QTimer(watchdog))
{
    m_timer1->setObjectName(QStringLiteral("Timer1"));
    m_timer1->setInterval(kPassIntervalMs);
    m_timer2->setObjectName(QStringLiteral("Timer2"));
    m_timer2->setInterval(kProgressIntervalMs);
    connect(m_timer1, &QTimer::timeout, this, &MonitorCycle::runPass);
    connect(m_timer2, &QTimer::timeout, this, &MonitorCycle::progressTick);
}

bool MonitorCycle::passRunning() const
{
    return m_runningPassGeneration == static_cast<qint64>(m_generation);
}

void MonitorCycle::stop()
{
    ++m_generation; // a pass waiting right now ends after its check
    m_watchdog->setProgressVisible(false);
    m_timer2->stop();
    m_timer1->stop();
    m_watchdog->setButtonLook(kStartStop, QStringLiteral("play"), QStringLiteral("开始监控"));
    m_watchdog->setMonitoring(0);
}

void MonitorCycle::startStopCommand()
{
    if (m_watchdog->Monitoring() != 0) {
        stop();
        return;
    }
    SiteTableModel* model = m_watchdog->model();
    for (m_watchdog->setCurrentRow(1); m_watchdog->CurrentRow() <= model->SiteCount();
         m_watchdog->setCurrentRow(m_watchdog->CurrentRow() + 1)) {
        if (model->isChecked(m_watchdog->CurrentRow()))
            m_watchdog->setAnyChecked(1);
    }
    if (m_watchdog->AnyChecked() != 1) {
        MessageBox::show(QStringLiteral("请选择网站后再开始激活监测！"));
        return;
    }
    m_timer1->start();
    m_watchdog->setButtonEnabled(kStartStop, false);
    runPass();
    Pause(m_pacingMs);
    m_watchdog->setButtonEnabled(kStartStop, true);
    m_timer2->start();
    m_watchdog->setButtonLook(kStartStop, QStringLiteral("stop2"), QStringLiteral("结束监控"));
    m_watchdog->setMonitoring(1);
}

void MonitorCycle::runPass()
{
    // A pass can outlast the interval (each fetch may wait for the time-out);
    // a tick that falls due meanwhile starts no second pass.
    if (passRunning())
        return;
    const quint64 generation = m_generation;
    m_runningPassGeneration = static_cast<qint64>(generation);
    emit passStarted();

    SiteTableModel* model = m_watchdog->model();
    SiteCheck* check = m_watchdog->check();
    m_watchdog->setCurrentRow(0);

    // The pass keeps its own position: commands run during its waits move
    // CurrentRow and add or remove rows, yet no row is looked at twice or passed
    // over, removed rows are not looked at and rows added at the end are reached.
    QList<SiteRowRef> visited;
    QSet<const SiteRow*> seen;
    bool stopped = false;
    for (;;) {
        int next = 0;
        for (int r = 1; r <= model->SiteCount(); ++r) {
            if (!seen.contains(model->rowRef(r).get())) {
                next = r;
                break;
            }
        }
        if (next == 0)
            break;
        const SiteRowRef item = model->rowRef(next);
        visited.append(item);
        seen.insert(item.get());
        if (!item->checked)
            continue;

        m_timer2->stop();
        m_watchdog->setProgressVisible(false);
        m_watchdog->setCurrentRow(next);
        emit checkStarted(next);
        check->CheckSite(next);
        emit checkFinished(model->rowNumberOf(item));
        if (generation != m_generation) {
            stopped = true;
            break;
        }
        Pause(m_pacingMs);
        if (generation != m_generation) {
            stopped = true;
            break;
        }
    }

    if (m_runningPassGeneration == static_cast<qint64>(generation))
        m_runningPassGeneration = -1;
    if (!stopped) {
        m_watchdog->setProgressVisible(true);
        m_timer2->start();
        m_watchdog->setProgressValue(Watchdog::kProgressMin);
    }
    emit passFinished();
}

void MonitorCycle::progressTick()
{
    m_watchdog->setProgressVisible(true);
    // The bar stops at its maximum: with no row ticked nothing resets it between passes.
    m_watchdog->setProgressValue(qMin(m_watchdog->progressValue() + 1, Watchdog::kProgressMax));
}
