#pragma once

#include "history/HistoryRecords.h"

#include <QList>
#include <QStringList>
#include <QWidget>

// The response-time chart of the history window, drawn with QPainter: the
// raw checks of a day as a line (failed checks as red marks at the foot),
// or hourly figures as the band from the fastest to the slowest check of
// each hour with the average as a line.
class ResponseChart : public QWidget
{
    Q_OBJECT
public:
    explicit ResponseChart(QWidget* parent = nullptr);

    // The period shown is [fromMs, toMs).
    void showChecks(const QList<ResponsePoint>& points, qint64 fromMs, qint64 toMs);
    void showHours(const QList<AggregatePoint>& hours, qint64 fromMs, qint64 toMs);

    // The slowest time the vertical axis reaches, in milliseconds.
    double scaleMaxMs() const { return m_scaleMax; }
    // The vertical axis' labels from the foot up: whole milliseconds, one
    // step of 1, 2 or 5 times a power of ten apart.
    QStringList tickLabels() const;
    int pointCount() const { return static_cast<int>(m_checks.size() + m_hours.size()); }

    QSize sizeHint() const override { return {640, 200}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rescale();

    QList<ResponsePoint> m_checks;
    QList<AggregatePoint> m_hours;
    qint64 m_from = 0;
    qint64 m_to = 1;
    double m_scaleMax = 100;
    double m_tickStep = 50;
};
