/*
 * Keeps a text note for each site in inspection mode, drawn from two sources. refresh() collects
 * the sites and has their daily figures read from the history by a background task, whose result
 * take() stores; pageRead() keeps the latest page of a site and the findings on its filing
 * numbers. Both build the text with noteOf() and hand it to tell(), which emits noteChanged() only
 * if the text differs. The background task gets copies and touches no member, so the members need
 * no lock.
 */
#include "InspectionFigures.h"

#include "events/SiteEvents.h"
#include "history/HistoryReader.h"
#include "history/HistoryStore.h"
#include "sites/SiteSettingsStore.h"
#include "sites/SiteTable.h"

#include <QFutureWatcher>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

namespace {

constexpr int kRefreshMs = 10 * 60 * 1000;

QString percentText(double percent)
{
    return QString::number(percent, 'f', 1) + QLatin1Char('%');
}

// Up to three significant digits without trailing zeros, so a line of 2.5 keeps its fraction.
QString lineText(double percent)
{
    // 5 rather than 5.0: the lines are whole numbers as a rule.
    return QString::number(percent, 'g', 3) + QLatin1Char('%');
}

} // namespace

// Without a clock the system time is used. The constructor reads nothing itself: the first figures
// come with a call to refresh(), a settings change, the history becoming ready or the timer.
InspectionFigures::InspectionFigures(SiteTable* table, SiteSettingsStore* settings,
                                     HistoryStore* history, SiteEvents* events, QObject* parent,
                                     Clock clock)
    : QObject(parent), m_table(table), m_settings(settings), m_history(history),
      m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); }))
{
    m_timer.setInterval(kRefreshMs);
    connect(&m_timer, &QTimer::timeout, this, &InspectionFigures::refresh);
    m_timer.start();
    connect(m_settings, &SiteSettingsStore::settingsChanged, this, &InspectionFigures::refresh);
    // events may be null; the notes then carry no lines taken from pages.
    if (events)
        connect(events, &SiteEvents::inspectionRead, this, &InspectionFigures::pageRead);
    connect(m_history, &HistoryStore::statusChanged, this, [this](HistoryStatus status) {
        if (status == HistoryStatus::Ready)
            refresh();
    });
}

// One read runs at a time. m_again is a flag and not a count, so however many calls arrive during
// a read, a single further read follows it and picks up the latest settings.
void InspectionFigures::refresh()
{
    if (m_reading) {
        m_again = true;
        return;
    }
    QHash<SiteId, InspectionLines> lines;
    // Sites are numbered from 1 in the table.
    for (int number = 1; number <= m_table->count(); ++number) {
        const SiteId id = m_table->at(number)->id;
        const InspectionSettings inspection = m_settings->settings(id).inspection;
        if (inspection.on)
            lines.insert(id, inspection.lines);
    }
    const QString path = m_history->path();
    // There is nothing to read, yet take() still runs: it drops the old figures and withdraws the
    // notes of sites that have left inspection mode.
    if (lines.isEmpty() || path.isEmpty() || m_history->status() == HistoryStatus::Closed ||
        m_history->status() == HistoryStatus::Disabled) {
        take({}, lines);
        return;
    }
    m_reading = true;
    const QDateTime now = m_clock();
    // A child of this object: if the object is deleted during the read, the watcher goes with it
    // and the result is dropped, while the task can finish on its copies.
    auto* watcher = new QFutureWatcher<QHash<SiteId, AvailabilityRule::Summary>>(this);
    // Connected before setFuture(), so that a read that ends at once is not missed.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, lines] {
        watcher->deleteLater();
        // Cleared before the refresh() below, which would otherwise only set m_again once more and
        // return.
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
        // With no figures for any site, take() empties m_availability and the notes lose their
        // availability lines until a later read succeeds.
        if (!reader.isOpen())
            return figures;
        const QDate today = now.date();
        // The window includes today: with 7 days and today the 20th, it starts at midnight, local
        // time, on the 14th.
        const qint64 from =
            today.addDays(-(AvailabilityRule::kWindowDays - 1)).startOfDay().toMSecsSinceEpoch();
        for (auto it = lines.cbegin(); it != lines.cend(); ++it) {
            QList<AvailabilityRule::Day> days;
            for (const AggregatePoint& point :
                 reader.days(it.key(), from, now.toMSecsSinceEpoch() + 1)) {
                const QDate day = QDateTime::fromMSecsSinceEpoch(point.startMs).date();
                // The day's samples are its ups and downs together; the checks that did not open
                // in time are handed over separately.
                days.append({day, int(point.figure.ups + point.figure.downs), int(point.notOpen)});
            }
            figures.insert(it.key(), AvailabilityRule::summarize(days, today, it.value()));
        }
        return figures;
    }));
}

// Goes over the sites that have a note as well as those just read. A site switched off is missing
// from lines, and only its old entry in m_notes brings it here to have the note withdrawn.
void InspectionFigures::take(const QHash<SiteId, AvailabilityRule::Summary>& figures,
                             const QHash<SiteId, InspectionLines>& lines)
{
    m_availability = figures;
    QSet<SiteId> sites;
    for (auto it = m_notes.cbegin(); it != m_notes.cend(); ++it)
        sites.insert(it.key());
    for (auto it = lines.cbegin(); it != lines.cend(); ++it)
        sites.insert(it.key());
    for (const SiteId site : sites) {
        // Asked anew rather than taken from lines, since the settings can change while the read
        // runs.
        const InspectionSettings settings = m_settings->settings(site).inspection;
        if (!settings.on) {
            // Out of inspection mode: what its pages showed is forgotten too.
            m_pages.remove(site);
            m_filingFindings.remove(site);
        }
        tell(site, settings.on ? noteOf(site, settings) : QString());
    }
}

void InspectionFigures::pageRead(const InspectionRead& read)
{
    const InspectionSettings settings = m_settings->settings(read.site).inspection;
    if (!settings.on)
        return;
    // Points into m_pages, so the comparison has to be made before insert() below replaces the
    // entry. The first page of a site has nothing before it and passes null.
    const auto before = m_pages.constFind(read.site);
    m_filingFindings.insert(
        read.site,
        FilingNumbers::findings(read.filing, before == m_pages.cend() ? nullptr : &before->filing,
                                settings.siteCode));
    m_pages.insert(read.site, read);
    tell(read.site, noteOf(read.site, settings));
}

// Leaves out each part that has no data yet. If none has, the result is empty, which tell() takes
// as no note.
QString InspectionFigures::noteOf(SiteId site, const InspectionSettings& settings) const
{
    QStringList lines;
    if (const auto availability = m_availability.constFind(site);
        availability != m_availability.cend())
        lines.append(availabilityText(*availability, settings.lines));
    // The age is counted from the clock at each call, so a refresh moves the day count on without
    // a new page.
    if (const auto page = m_pages.constFind(site); page != m_pages.cend())
        lines.append(updateText(page->newestPublication, m_clock().date(), settings.lines));
    lines += m_filingFindings.value(site);
    return lines.join(QLatin1Char('\n'));
}

// A site missing from m_notes counts as having an empty note, so clearing it again emits nothing.
// Empty notes are removed, not stored, and the map is updated before the signal so that note()
// already gives the new text to a slot.
void InspectionFigures::tell(SiteId site, const QString& note)
{
    if (m_notes.value(site) == note)
        return;
    if (note.isEmpty())
        m_notes.remove(site);
    else
        m_notes.insert(site, note);
    emit noteChanged(site, note);
}

QString InspectionFigures::updateText(const QDate& newest, const QDate& today,
                                      const InspectionLines& lines)
{
    if (!newest.isValid())
        return QStringLiteral("首页上没有找到发布日期（检查指标把没有日期的信息视为未更新）");
    const qint64 days = newest.daysTo(today);
    const QString date = newest.toString(Qt::ISODate);
    // The stricter line is tested first, and reaching a line counts as crossing it. With a warning
    // at 10 days and a veto at 14, an age of 14 gets the veto text, 12 the warning and 3 the plain
    // date.
    if (days >= lines.staleVetoDays)
        return QStringLiteral("首页已 %1 天未更新（最新发布日期 %2，单项否决线 %3 天）")
            .arg(days)
            .arg(date)
            .arg(lines.staleVetoDays);
    if (days >= lines.staleWarnDays)
        return QStringLiteral("首页已 %1 天未更新，接近单项否决线 %2 天（最新发布日期 %3）")
            .arg(days)
            .arg(lines.staleVetoDays)
            .arg(date);
    if (days == 0)
        return QStringLiteral("首页最新发布日期：%1（今天）").arg(date);
    return QStringLiteral("首页最新发布日期：%1（%2 天前）").arg(date).arg(days);
}

std::optional<AvailabilityRule::Summary> InspectionFigures::availability(SiteId site) const
{
    const auto it = m_availability.constFind(site);
    return it == m_availability.cend() ? std::nullopt
                                       : std::optional<AvailabilityRule::Summary>(*it);
}

// The wording follows summary.level; no percentage is compared with a line here. Without any level
// known, the text ends before the sampling line.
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
    // Added only when some day fell short of the required samples.
    if (summary.shortDays > 0)
        text += QStringLiteral("；有 %1 天检查少于 %2 次")
                    .arg(summary.shortDays)
                    .arg(lines.samplesPerDay);
    return text;
}
