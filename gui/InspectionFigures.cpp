#include "InspectionFigures.h"

#include "history/HistoryReader.h"
#include "history/HistoryStore.h"
#include "sites/SiteSettingsStore.h"
#include "sites/SiteTable.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

namespace {

constexpr int kRefreshMs = 10 * 60 * 1000;

QString percentText(double percent)
{
    return QString::number(percent, 'f', 1) + QLatin1Char('%');
}

QString lineText(double percent)
{
    // 5 rather than 5.0: the lines are whole numbers as a rule.
    return QString::number(percent, 'g', 3) + QLatin1Char('%');
}

} // namespace

InspectionFigures::InspectionFigures(SiteTable* table, SiteSettingsStore* settings,
                                     HistoryStore* history, QObject* parent, Clock clock)
    : QObject(parent), m_table(table), m_settings(settings), m_history(history),
      m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); }))
{
    m_timer.setInterval(kRefreshMs);
    connect(&m_timer, &QTimer::timeout, this, &InspectionFigures::refresh);
    m_timer.start();
    connect(m_settings, &SiteSettingsStore::settingsChanged, this, &InspectionFigures::refresh);
    connect(m_history, &HistoryStore::statusChanged, this, [this](HistoryStatus status) {
        if (status == HistoryStatus::Ready)
            refresh();
    });
}

void InspectionFigures::refresh()
{
    if (m_reading) {
        m_again = true;
        return;
    }
    QHash<SiteId, InspectionLines> lines;
    for (int number = 1; number <= m_table->count(); ++number) {
        const SiteId id = m_table->at(number)->id;
        const InspectionSettings inspection = m_settings->settings(id).inspection;
        if (inspection.on)
            lines.insert(id, inspection.lines);
    }
    const QString path = m_history->path();
    if (lines.isEmpty() || path.isEmpty() || m_history->status() == HistoryStatus::Closed ||
        m_history->status() == HistoryStatus::Disabled) {
        take({}, lines);
        return;
    }
    m_reading = true;
    const QDateTime now = m_clock();
    auto* watcher = new QFutureWatcher<QHash<SiteId, AvailabilityRule::Summary>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, lines] {
        watcher->deleteLater();
        m_reading = false;
        take(watcher->result(), lines);
        if (m_again) {
            m_again = false;
            refresh();
        }
    });
    watcher->setFuture(QtConcurrent::run([path, lines, now] {
        QHash<SiteId, AvailabilityRule::Summary> figures;
        HistoryReader reader(path);
        if (!reader.isOpen())
            return figures;
        const QDate today = now.date();
        const qint64 from =
            today.addDays(-(AvailabilityRule::kWindowDays - 1)).startOfDay().toMSecsSinceEpoch();
        for (auto it = lines.cbegin(); it != lines.cend(); ++it) {
            QList<AvailabilityRule::Day> days;
            for (const AggregatePoint& point :
                 reader.days(it.key(), from, now.toMSecsSinceEpoch() + 1)) {
                const QDate day = QDateTime::fromMSecsSinceEpoch(point.startMs).date();
                days.append({day, int(point.figure.ups + point.figure.downs), int(point.notOpen)});
            }
            figures.insert(it.key(), AvailabilityRule::summarize(days, today, it.value()));
        }
        return figures;
    }));
}

void InspectionFigures::take(const QHash<SiteId, AvailabilityRule::Summary>& figures,
                             const QHash<SiteId, InspectionLines>& lines)
{
    QHash<SiteId, QString> notes;
    for (auto it = figures.cbegin(); it != figures.cend(); ++it)
        notes.insert(it.key(), availabilityText(it.value(), lines.value(it.key())));
    m_availability = figures;
    const QHash<SiteId, QString> before = std::exchange(m_notes, notes);
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (!m_notes.contains(it.key()))
            emit noteChanged(it.key(), QString());
    }
    for (auto it = m_notes.cbegin(); it != m_notes.cend(); ++it) {
        if (before.value(it.key()) != it.value())
            emit noteChanged(it.key(), it.value());
    }
}

std::optional<AvailabilityRule::Summary> InspectionFigures::availability(SiteId site) const
{
    const auto it = m_availability.constFind(site);
    return it == m_availability.cend() ? std::nullopt
                                       : std::optional<AvailabilityRule::Summary>(*it);
}

QString InspectionFigures::availabilityText(const AvailabilityRule::Summary& summary,
                                            const InspectionLines& lines)
{
    if (summary.level == InspectionLevel::Unknown)
        return QStringLiteral("7 天内 15 秒未打开的比例：尚无检查记录");
    const QString share = percentText(summary.percent);
    const QString line = lineText(lines.unavailableVetoPercent);
    QString text;
    switch (summary.level) {
    case InspectionLevel::Veto:
        text = QStringLiteral("7 天内 15 秒未打开的比例已达 %1（单项否决线 %2）").arg(share, line);
        break;
    case InspectionLevel::NearLine:
        text = QStringLiteral("7 天内 15 秒未打开的比例为 %1，接近单项否决线 %2").arg(share, line);
        break;
    default:
        text =
            QStringLiteral("7 天内 15 秒未打开的比例为 %1，达标（单项否决线 %2）").arg(share, line);
        break;
    }
    text += QStringLiteral("\n抽样：%1 次，%2 次未在 15 秒内打开")
                .arg(summary.samples)
                .arg(summary.notOpen);
    if (summary.shortDays > 0)
        text += QStringLiteral("；有 %1 天检查少于 %2 次")
                    .arg(summary.shortDays)
                    .arg(lines.samplesPerDay);
    return text;
}
