/*
 * Draws response times over a period, from either single checks or hourly figures, never both.
 * Each show method replaces the data and the period, empties the other list and calls rescale(),
 * which settles the axis and asks for a repaint. paintEvent() then maps times and values onto the
 * plot with that axis, so the grid, the labels and the curves share one scale.
 */
#include "ResponseChart.h"

#include <QDateTime>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace {
// 1, 2 or 5 times a power of ten at or above `value`, and at least 1: the
// times are whole milliseconds, and a label of each step must differ from
// the next.
double niceStep(double value)
{
    if (value <= 1)
        return 1;
    // The power of ten at or below the value: 340 gives 100, and the steps 100 and 200 fall short,
    // so the result is 500.
    const double power = std::pow(10.0, std::floor(std::log10(value)));
    for (double step : {1.0, 2.0, 5.0, 10.0}) {
        if (step * power >= value)
            return step * power;
    }
    // The step of 10 normally reaches the value already; this covers rounding in log10 and pow.
    return 10 * power;
}
} // namespace

ResponseChart::ResponseChart(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("responseChart"));
    setMinimumHeight(160);
    // Qt fills the widget with the palette's Window colour before paintEvent(), which draws no
    // background itself.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
}

void ResponseChart::showChecks(const QList<ResponsePoint>& points, qint64 fromMs, qint64 toMs)
{
    m_checks = points;
    // Hours left over would be drawn instead of the checks, as paintEvent() looks at them first.
    m_hours.clear();
    m_from = fromMs;
    // At least one millisecond long, so that xOf() in paintEvent() never divides by zero.
    m_to = std::max(toMs, fromMs + 1);
    rescale();
}

void ResponseChart::showHours(const QList<AggregatePoint>& hours, qint64 fromMs, qint64 toMs)
{
    m_hours = hours;
    m_checks.clear();
    m_from = fromMs;
    m_to = std::max(toMs, fromMs + 1);
    rescale();
}

void ResponseChart::rescale()
{
    double top = 0;
    // Checks without an answer have no point on the line, so their time must not stretch the axis.
    for (const ResponsePoint& p : m_checks)
        top = p.answered ? std::max(top, p.totalMs) : top;
    for (const AggregatePoint& h : m_hours)
        top = std::max(top, h.maxMs);
    // With nothing to measure the axis runs to 100 in steps of 50, like the fields' initial
    // values.
    if (top <= 0)
        top = 100;
    // Four steps at most: the step is at least a quarter of the top.
    m_tickStep = niceStep(top / 4);
    // Rounded up to whole steps, so the highest label sits on the plot's top edge: a top of 340
    // gives a step of 100 and an axis to 400.
    m_scaleMax = m_tickStep * std::max(1.0, std::ceil(top / m_tickStep));
    update();
}

QStringList ResponseChart::tickLabels() const
{
    QStringList labels;
    // The axis is a whole number of steps, so rounding only removes floating-point error; 400 by
    // 100 gives five labels, 0 included.
    const int steps = qRound(m_scaleMax / m_tickStep);
    for (int i = 0; i <= steps; ++i)
        labels.append(QStringLiteral("%1 毫秒").arg(qRound64(m_tickStep * i)));
    return labels;
}

void ResponseChart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics metrics(font());
    // Depends on the font alone, so the plot's left edge stays put when the scale changes.
    const int left = metrics.horizontalAdvance(QStringLiteral("00000 毫秒")) + 8;
    const QRectF plot(left, 8, width() - left - 12, height() - 16 - metrics.height() - 4);
    if (plot.width() < 10 || plot.height() < 10)
        return;
    const auto xOf = [&](qint64 ms) {
        return plot.left() + plot.width() * double(ms - m_from) / double(m_to - m_from);
    };
    const auto yOf = [&](double value) {
        // Widget coordinates grow downwards, so values are taken off the bottom; 100 on an axis to
        // 400 lies a quarter of the way up.
        return plot.bottom() - plot.height() * std::min(value, m_scaleMax) / m_scaleMax;
    };

    // Grid and scales.
    painter.setPen(QColor(225, 225, 225));
    const QStringList ticks = tickLabels();
    for (qsizetype i = 0; i < ticks.size(); ++i) {
        const double y = yOf(m_tickStep * double(i));
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        painter.setPen(Qt::darkGray);
        painter.drawText(QRectF(0, y - metrics.height() / 2.0, left - 6, metrics.height()),
                         Qt::AlignRight | Qt::AlignVCenter, ticks[i]);
        painter.setPen(QColor(225, 225, 225));
    }
    // Up to two days the labels are hours, beyond that dates.
    const bool days = m_to - m_from > 2LL * 24 * 3600 * 1000;
    const QString format = days ? QStringLiteral("MM-dd") : QStringLiteral("HH:mm");
    for (int i = 0; i <= 6; ++i) {
        // Multiplied before dividing, to lose less than a millisecond; a day gets a line every
        // four hours.
        const qint64 ms = m_from + (m_to - m_from) * i / 6;
        const double x = xOf(ms);
        painter.setPen(QColor(225, 225, 225));
        painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        painter.setPen(Qt::darkGray);
        const QString label = QDateTime::fromMSecsSinceEpoch(ms).toString(format);
        const double w = metrics.horizontalAdvance(label);
        // Keeps the first and last labels, centred on the plot's edges, inside the widget.
        painter.drawText(QPointF(std::clamp(x - w / 2, 0.0, width() - w), height() - 6), label);
    }
    painter.setPen(Qt::gray);
    painter.drawRect(plot);

    if (m_checks.isEmpty() && m_hours.isEmpty()) {
        painter.setPen(Qt::darkGray);
        painter.drawText(plot, Qt::AlignCenter, QStringLiteral("这段时间没有检查记录"));
        return;
    }

    const QColor line(30, 110, 200);
    if (!m_hours.isEmpty()) {
        // The hourly band: fastest to slowest, the average through it.
        QPainterPath band;
        QPainterPath average;
        // The minima are prepended and so run right to left: maxima A, B, C are followed by minima
        // C, B, A, which closes the band without crossing itself.
        QList<QPointF> lower;
        bool started = false;
        for (const AggregatePoint& h : m_hours) {
            // An hour without a usable average is left out, and the shapes run straight across to
            // the next one.
            if (h.figure.checks == 0 || h.avgMs <= 0)
                continue;
            // The figures stand at the middle of their hour.
            const double x = xOf(h.startMs + 1800 * 1000);
            if (!started) {
                band.moveTo(x, yOf(h.maxMs));
                average.moveTo(x, yOf(h.avgMs));
                started = true;
            } else {
                band.lineTo(x, yOf(h.maxMs));
                average.lineTo(x, yOf(h.avgMs));
            }
            lower.prepend(QPointF(x, yOf(h.minMs)));
        }
        for (const QPointF& p : lower)
            band.lineTo(p);
        band.closeSubpath();
        painter.fillPath(band, QColor(30, 110, 200, 50));
        painter.setPen(QPen(line, 1.5));
        painter.drawPath(average);
        return;
    }

    QPainterPath path;
    bool started = false;
    for (const ResponsePoint& p : m_checks) {
        // The line joins the answered checks on either side of the gap.
        if (!p.answered)
            continue;
        const QPointF point(xOf(p.atMs), yOf(p.totalMs));
        if (!started) {
            path.moveTo(point);
            started = true;
        } else {
            path.lineTo(point);
        }
    }
    painter.setPen(QPen(line, 1.2));
    painter.drawPath(path);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(220, 30, 30));
    // Tests `up`, not `answered`: a check that was answered but is not up has both a point on the
    // line and a mark at the foot.
    for (const ResponsePoint& p : m_checks) {
        if (!p.up)
            painter.drawRect(QRectF(xOf(p.atMs) - 1.5, plot.bottom() - 6, 3, 6));
    }
    // A check slower than the site's threshold: an orange dot on the line.
    painter.setBrush(QColor(230, 140, 0));
    // Drawn last, so the dots lie over the line and the marks.
    for (const ResponsePoint& p : m_checks) {
        if (p.slow && p.answered)
            painter.drawEllipse(QPointF(xOf(p.atMs), yOf(p.totalMs)), 3, 3);
    }
}
