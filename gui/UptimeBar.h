#pragma once

#include "history/HistoryRecords.h"

#include <QList>
#include <QWidget>

// One bar per local day: green when the day was up throughout (at least
// 99.9%), orange down to 99%, red below, grey without checks. A day's figure
// shows in the tool tip.
class UptimeBar : public QWidget
{
    Q_OBJECT
public:
    explicit UptimeBar(QWidget* parent = nullptr);

    // `days` in order, the last ending today; missing days are grey.
    void setDays(const QList<AggregatePoint>& days, qint64 firstDayStartMs, int dayCount);
    int dayCount() const { return static_cast<int>(m_days.size()); }
    // The day under x, or -1.
    int dayAt(int x) const;
    QString dayToolTip(int index) const;

    QSize sizeHint() const override { return {640, 36}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct Day
    {
        qint64 startMs = 0;
        UptimeFigure figure;
    };
    QList<Day> m_days;
};
