/*
 * Builds a window for one site's stored history and fills it in the background. reload() starts a
 * task on the thread pool, where read() collects a Data value from a HistoryReader; a queued call
 * carries that value back to apply(), which keeps it in m_data and updates the widgets.
 * showRange() and exportCsv() work from the same m_data, so changing the chart range or exporting
 * needs no further read. The constructor builds every widget before it calls reload(), and
 * loaded() tells when a result is on screen.
 */
#include "HistoryWindow.h"

#include "CsvSaveDialog.h"
#include "DurableFile.h"
#include "HistoryCsv.h"
#include "HistoryText.h"
#include "MessageBox.h"
#include "ResponseChart.h"
#include "UptimeBar.h"
#include "history/HistoryReader.h"
#include "history/HistoryTime.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QThreadPool>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace HistoryTime;

namespace {
// Indexed like the Period enum and like the captions and labels made in the constructor: read()
// fills uptime[i] from entry i, apply() puts it in label i, and uptimeText() looks the label up by
// Period. Change their order together or not at all.
constexpr std::array<qint64, 4> kPeriodMs = {kDayMs, 7 * kDayMs, 30 * kDayMs, 365 * kDayMs};

// A tree widget used as a flat table, hence no root decoration. Uniform row heights let Qt measure
// one row for the whole list, which holds only while the rows are equally high. The caller gives
// the list a parent by adding it to the tabs.
QTreeWidget* makeList(const QStringList& header, const QString& objectName)
{
    auto* list = new QTreeWidget;
    list->setObjectName(objectName);
    list->setRootIsDecorated(false);
    list->setHeaderLabels(header);
    list->setUniformRowHeights(true);
    list->header()->setStretchLastSection(true);
    return list;
}
} // namespace

// An empty note hides the label, and a hidden widget takes no room in the layout, so a site
// without a note shows no gap under its title.
void HistoryWindow::setInspectionNote(const QString& note)
{
    m_inspection->setText(note);
    m_inspection->setVisible(!note.isEmpty());
}

HistoryWindow::HistoryWindow(const QString& historyPath, SiteId site, const QString& name,
                             const QString& url, QWidget* parent)
    : QWidget(parent, Qt::Window), m_path(historyPath), m_site(site), m_name(name), m_url(url)
{
    setObjectName(QStringLiteral("HistoryWindow"));
    // Closing deletes the window, even with a read or a file dialog under way; reload() and
    // exportClicked() therefore hold it through a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("历史记录 - %1").arg(name));

    auto* layout = new QVBoxLayout(this);
    // The label is rich text, so the name and the address are escaped; a "<" in a name would
    // otherwise be taken for the start of a tag.
    auto* title =
        new QLabel(QStringLiteral("<b>%1</b>　%2").arg(name.toHtmlEscaped(), url.toHtmlEscaped()));
    title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(title);
    m_inspection = new QLabel;
    m_inspection->setObjectName(QStringLiteral("inspectionLabel"));
    m_inspection->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_inspection->setVisible(false);
    layout->addWidget(m_inspection);

    auto* figures = new QGridLayout;
    const std::array<QString, 4> captions = {
        QStringLiteral("24小时可用率"), QStringLiteral("7天可用率"), QStringLiteral("30天可用率"),
        QStringLiteral("365天可用率")};
    const std::array<QString, 4> names = {QStringLiteral("uptime24h"), QStringLiteral("uptime7d"),
                                          QStringLiteral("uptime30d"),
                                          QStringLiteral("uptime365d")};
    for (int i = 0; i < 4; ++i) {
        figures->addWidget(new QLabel(captions[i]), 0, i, Qt::AlignHCenter);
        // Placeholder until apply() writes the first figure.
        m_uptime[i] = new QLabel(QStringLiteral("…"));
        m_uptime[i]->setObjectName(names[i]);
        QFont big = m_uptime[i]->font();
        big.setPointSizeF(big.pointSizeF() * 1.6);
        big.setBold(true);
        m_uptime[i]->setFont(big);
        figures->addWidget(m_uptime[i], 1, i, Qt::AlignHCenter);
    }
    layout->addLayout(figures);

    auto* chartRow = new QHBoxLayout;
    chartRow->addWidget(new QLabel(QStringLiteral("响应时间")));
    m_range = new QComboBox;
    m_range->setObjectName(QStringLiteral("chartRange"));
    m_range->addItems({QStringLiteral("24小时（每次检查）"),
                       QStringLiteral("7天（每小时最短/平均/最长）"),
                       QStringLiteral("30天（每小时最短/平均/最长）")});
    chartRow->addWidget(m_range);
    chartRow->addStretch();
    layout->addLayout(chartRow);
    m_chart = new ResponseChart;
    // The chart gets two parts of the spare height, the lists below one.
    layout->addWidget(m_chart, 2);
    // Connected after the items are added: the first item put into an empty combo box becomes the
    // current one and emits this signal, which would reach showRange() before m_chart exists.
    connect(m_range, &QComboBox::currentIndexChanged, this, &HistoryWindow::showRange);

    layout->addWidget(new QLabel(QStringLiteral("最近 %1 天每日可用率").arg(kBarDays)));
    m_bar = new UptimeBar;
    layout->addWidget(m_bar);

    auto* tabs = new QTabWidget;
    m_outages =
        makeList({QStringLiteral("开始"), QStringLiteral("结束"), QStringLiteral("持续时间"),
                  QStringLiteral("已报警"), QStringLiteral("原因")},
                 QStringLiteral("outageList"));
    m_tamper =
        makeList({QStringLiteral("时间"), QStringLiteral("变化"), QStringLiteral("第一处可疑变化")},
                 QStringLiteral("tamperList"));
    m_alerts = makeList({QStringLiteral("时间"), QStringLiteral("报警内容"), QStringLiteral("方式"),
                         QStringLiteral("接收方"), QStringLiteral("结果"), QStringLiteral("原因")},
                        QStringLiteral("alertList"));
    tabs->addTab(m_outages, QStringLiteral("故障记录"));
    tabs->addTab(m_tamper, QStringLiteral("挂马记录"));
    tabs->addTab(m_alerts, QStringLiteral("报警记录"));
    layout->addWidget(tabs, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_export = new QPushButton(QStringLiteral("导出CSV…"));
    m_export->setObjectName(QStringLiteral("exportCsv"));
    connect(m_export, &QPushButton::clicked, this, &HistoryWindow::exportClicked);
    buttons->addWidget(m_export);
    auto* closeButton = new QPushButton(QStringLiteral("关闭"));
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    buttons->addWidget(closeButton);
    layout->addLayout(buttons);

    // Esc closes the window, as it closes a dialog.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
    resize(760, 640);
    // Comes last, though the result could not arrive earlier anyway: it is queued and waits for
    // the event loop.
    reload();
}

void HistoryWindow::reload(qint64 nowMs)
{
    const qint64 now = nowMs > 0 ? nowMs : QDateTime::currentMSecsSinceEpoch();
    // The task works on copies because the window can be deleted while it runs. It only passes
    // self along; the pointer is tested in the queued call, on the GUI thread, where the window is
    // deleted too, so it cannot vanish between the test and apply().
    QPointer<HistoryWindow> self(this);
    const QString path = m_path;
    const SiteId site = m_site;
    QThreadPool::globalInstance()->start([self, path, site, now] {
        const Data found = read(path, site, now);
        // Posted to the application object, which does not depend on the window being open, so
        // that the inner function runs on the main thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, found] {
                if (self)
                    self->apply(found);
            },
            Qt::QueuedConnection);
    });
}

// Runs on a pool thread; being static, it has no window members within reach. Every span is
// reckoned from the one nowMs, so the figures of one reading belong to the same moment.
HistoryWindow::Data HistoryWindow::read(const QString& path, SiteId site, qint64 nowMs)
{
    Data found;
    found.nowMs = nowMs;
    HistoryReader reader(path);
    for (int i = 0; i < 4; ++i)
        found.uptime[i] = reader.uptime(site, nowMs - kPeriodMs[i], nowMs);
    found.checks = reader.checks(site, nowMs - kDayMs, nowMs);
    // Thirty days of hours serve both longer chart ranges; showRange() cuts the week out of them.
    found.hours = reader.hours(site, nowMs - 30 * kDayMs, nowMs);
    // Today is itself one of the kBarDays, hence the minus one: with 90 days and today as day
    // 1000, the bar starts at day 911. apply() must compute the same first day for setDays().
    const qint64 firstDay = dayStartMs(dayOf(nowMs) - (kBarDays - 1));
    found.days = reader.days(site, firstDay, nowMs);
    found.outages = reader.outages(site, nowMs - 400 * kDayMs, nowMs);
    found.tamper = reader.tamperEvents(site, nowMs - 400 * kDayMs, nowMs);
    found.alerts = reader.alerts(site, nowMs - 400 * kDayMs, nowMs + 1);
    return found;
}

// Runs on the GUI thread. m_data is set first because showRange() draws from it, and the chart
// keeps the range chosen in the combo box across a reload.
void HistoryWindow::apply(const Data& found)
{
    m_data = found;
    for (int i = 0; i < 4; ++i)
        m_uptime[i]->setText(HistoryText::percent(found.uptime[i]));
    showRange();
    m_bar->setDays(found.days, dayStartMs(dayOf(found.nowMs) - (kBarDays - 1)), kBarDays);

    m_outages->clear();
    QList<QTreeWidgetItem*> items;
    for (const OutageRecord& outage : found.outages) {
        // An end of 0 marks an outage that still goes on; its duration runs to the time of the
        // reading. One that began at 10:00 and is read at 10:25 shows 25 minutes.
        const qint64 end = outage.endMs > 0 ? outage.endMs : found.nowMs;
        items.append(new QTreeWidgetItem(
            {HistoryText::time(outage.startMs),
             outage.endMs > 0 ? HistoryText::time(outage.endMs) : QStringLiteral("仍在持续"),
             HistoryText::duration(end - outage.startMs),
             outage.alarmSent ? QStringLiteral("是") : QStringLiteral("否"), outage.reason}));
    }
    m_outages->addTopLevelItems(items);
    m_tamper->clear();
    // The list owns the rows now; this drops only the pointers, so that they are not added to the
    // next list as well.
    items.clear();
    for (const TamperRecord& event : found.tamper) {
        // A change judged by its bytes alone is kept without a summary.
        items.append(new QTreeWidgetItem(
            {HistoryText::time(event.atMs),
             event.summary.isEmpty() ? QStringLiteral("页面内容有变化") : event.summary,
             event.firstSuspicious}));
    }
    m_tamper->addTopLevelItems(items);
    m_alerts->clear();
    items.clear();
    for (const AlertRecord& alert : found.alerts) {
        items.append(new QTreeWidgetItem(
            {HistoryText::time(alert.at.toMSecsSinceEpoch()), alert.kind,
             HistoryText::channel(alert.channel), alert.recipient,
             alert.delivered ? QStringLiteral("已送达") : QStringLiteral("未送达"), alert.detail}));
    }
    m_alerts->addTopLevelItems(items);
    for (QTreeWidget* list : {m_outages, m_tamper, m_alerts}) {
        // The last column is left out because makeList() lets it stretch over the remaining width.
        for (int c = 0; c + 1 < list->columnCount(); ++c)
            list->resizeColumnToContents(c);
    }
    // Set before the signal, so that a slot asking isLoaded() gets true.
    m_loaded = true;
    emit loaded();
}

void HistoryWindow::showRange()
{
    const qint64 now = m_data.nowMs;
    // The cases follow the order in which the constructor added the items; the default is the
    // third, 30 days.
    switch (m_range->currentIndex()) {
    case 0:
        m_chart->showChecks(m_data.checks, now - kDayMs, now);
        break;
    case 1: {
        QList<AggregatePoint> week;
        for (const AggregatePoint& h : m_data.hours) {
            // Chosen by the start of the hour: with a reading at 10:30, the hour that began at
            // 10:00 seven days ago is dropped and the one from 11:00 is the first kept.
            if (h.startMs >= now - 7 * kDayMs)
                week.append(h);
        }
        m_chart->showHours(week, now - 7 * kDayMs, now);
        break;
    }
    default:
        m_chart->showHours(m_data.hours, now - 30 * kDayMs, now);
        break;
    }
}

QString HistoryWindow::uptimeText(Period period) const
{
    return m_uptime[period]->text();
}

// Writes the days of the last reading, so before the first result there are none to write. All
// rows belong to this one site, which is why the name lookup ignores the id it is given.
bool HistoryWindow::exportCsv(const QString& path) const
{
    const HistoryCsv::SiteNames names{m_name, m_url};
    return DurableFile::write(
               path, HistoryCsv::dailyUptime(m_data.days, [names](SiteId) { return names; }))
        .ok();
}

void HistoryWindow::exportClicked()
{
    QPointer<HistoryWindow> self(this);
    CsvSaveDialog::ask(this, QStringLiteral("导出CSV"), QStringLiteral("%1-可用率.csv").arg(m_name),
                       [self](const QString& path) {
                           // If the window is gone by the time a path is chosen, nothing is
                           // written and nothing reported. A message appears only when writing
                           // fails.
                           if (self && !self->exportCsv(path))
                               MessageBox::show(QStringLiteral("无法写入文件 %1").arg(path));
                       });
}
