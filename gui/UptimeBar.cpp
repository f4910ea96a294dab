/*
 * Turns a list of daily figures into a fixed row of day slots, which painting, hit testing and
 * tool tips then share. setDays() fills m_days, dayAt() maps an x position to an index in it, and
 * dayToolTip() turns that index into text. Where there is no day, -1 and then an empty string pass
 * along this chain, and event() hides the tip.
 */
#include "UptimeBar.h"

#include "HistoryText.h"
#include "history/HistoryTime.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

UptimeBar::UptimeBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("uptimeBar"));
    setMinimumHeight(28);
}

void UptimeBar::setDays(const QList<AggregatePoint>& days, qint64 firstDayStartMs, int dayCount)
{
    m_days.clear();
    const qint64 firstDay = HistoryTime::dayOf(firstDayStartMs);
    // Every slot gets its start time first, so a day without figures still has a date for its tool
    // tip.
    for (int i = 0; i < dayCount; ++i)
        m_days.append(Day{HistoryTime::dayStartMs(firstDay + i), {}});
    for (const AggregatePoint& day : days) {
        const qint64 index = HistoryTime::dayOf(day.startMs) - firstDay;
        if (index >= 0 && index < dayCount)
            m_days[index].figure = day.figure;
    }
    update();
}

int UptimeBar::dayAt(int x) const
{
    if (m_days.isEmpty() || width() <= 0)
        return -1;
    // Multiplying before dividing keeps the precision: with 30 days over 640 pixels, x = 100 gives
    // 3000 / 640 = 4.
    const int index = x * static_cast<int>(m_days.size()) / width();
    return index >= 0 && index < m_days.size() ? index : -1;
}

QString UptimeBar::dayToolTip(int index) const
{
    if (index < 0 || index >= m_days.size())
        return {};
    const Day& day = m_days[index];
    if (day.figure.ups + day.figure.downs == 0)
        return QStringLiteral("%1：无数据").arg(HistoryText::date(day.startMs));
    return QStringLiteral("%1：可用率 %2（%3 次检查，%4 次失败）")
        .arg(HistoryText::date(day.startMs), HistoryText::percent(day.figure))
        .arg(day.figure.checks)
        .arg(day.figure.downs);
}

void UptimeBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int n = static_cast<int>(m_days.size());
    if (n == 0)
        return;
    const double w = double(width()) / n;
    for (int i = 0; i < n; ++i) {
        const double percent = m_days[i].figure.percent();
        // This grey stays when the percentage is below 0.
        QColor colour(200, 200, 200);
        if (percent >= 99.9)
            colour = QColor(60, 170, 80);
        else if (percent >= 99)
            colour = QColor(240, 160, 40);
        else if (percent >= 0)
            colour = QColor(210, 40, 40);
        // With 30 days over 640 pixels w is 21.3, so a bar is 19.8 wide and 1.5 is left as a gap.
        // The minimum of 1 keeps bars visible when there are very many days.
        painter.fillRect(QRectF(i * w + 0.5, 0, std::max(1.0, w - 1.5), height()), colour);
    }
}

bool UptimeBar::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = dayToolTip(dayAt(help->pos().x()));
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, this);
        return true;
    }
    return QWidget::event(event);
}
