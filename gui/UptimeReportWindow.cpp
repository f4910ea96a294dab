/*
 * Shows each site's uptime and outages over a chosen period, and exports the table as CSV. The
 * constructor copies the sites and starts the first reload(), which reads the history on the
 * thread pool and sends finished rows back to apply() on the window's thread. apply() fills a
 * model in the sites' order, and a proxy sorts it for the view. The export reads that proxy, so
 * the file has the order seen on screen.
 */
#include "UptimeReportWindow.h"

#include "CsvSaveDialog.h"
#include "DurableFile.h"
#include "HistoryCsv.h"
#include "HistoryText.h"
#include "MessageBox.h"
#include "history/HistoryReader.h"
#include "sites/SiteTable.h"

#include <QCoreApplication>
#include <QDateEdit>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QThreadPool>
#include <QTreeView>
#include <QVBoxLayout>

namespace {
// The role under which each cell keeps the value it is sorted by, apart from the text it shows.
constexpr int kSortRole = Qt::UserRole + 1;

// Numbers are passed as numbers in `sortKey`: compared as text, "100" would come before "20".
QStandardItem* item(const QString& text, const QVariant& sortKey)
{
    auto* cell = new QStandardItem(text);
    cell->setData(sortKey, kSortRole);
    cell->setEditable(false);
    return cell;
}
} // namespace

UptimeReportWindow::UptimeReportWindow(const QString& historyPath, const SiteTable* table,
                                       QWidget* parent)
    : QWidget(parent, Qt::Window), m_path(historyPath)
{
    setObjectName(QStringLiteral("UptimeReportWindow"));
    // Closing destroys the window, so whatever may finish later, a reading or the save dialog,
    // holds a QPointer to it.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("网站可用率报告"));
    // The sites are copied once, so the reading needs no access to the table; sites added or
    // renamed later don't show in this window. A null table gives an empty report, and rows
    // without an id are left out, since the history is matched by id.
    for (int number = 1; table && number <= table->count(); ++number) {
        const SiteRowRef row = table->at(number);
        if (row && row->id != kNoSite)
            m_sites.append(Site{row->id, row->name, row->url});
    }

    auto* layout = new QVBoxLayout(this);
    auto* period = new QHBoxLayout;
    period->addWidget(new QLabel(QStringLiteral("从")));
    const QDate today = QDate::currentDate();
    // Both end days count, so 29 days back makes a period of 30 days: on 30 January it starts on 1
    // January.
    m_from = new QDateEdit(today.addDays(-29));
    m_from->setObjectName(QStringLiteral("fromDate"));
    m_from->setCalendarPopup(true);
    m_from->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    period->addWidget(m_from);
    period->addWidget(new QLabel(QStringLiteral("到")));
    m_to = new QDateEdit(today);
    m_to->setObjectName(QStringLiteral("toDate"));
    m_to->setCalendarPopup(true);
    m_to->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    period->addWidget(m_to);
    auto* query = new QPushButton(QStringLiteral("查询"));
    query->setObjectName(QStringLiteral("query"));
    connect(query, &QPushButton::clicked, this, [this] { reload(); });
    period->addWidget(query);
    period->addStretch();
    layout->addLayout(period);

    m_model = new QStandardItemModel(this);
    m_model->setHorizontalHeaderLabels(header());
    m_sorted = new QSortFilterProxyModel(this);
    m_sorted->setSourceModel(m_model);
    m_sorted->setSortRole(kSortRole);
    m_view = new QTreeView;
    m_view->setObjectName(QStringLiteral("reportView"));
    m_view->setModel(m_sorted);
    m_view->setRootIsDecorated(false);
    m_view->setUniformRowHeights(true);
    m_view->setSortingEnabled(true);
    // Column 2 is the uptime in header(), so the worst sites come first. The proxy keeps this
    // order as rows arrive, and apply() need not sort again.
    m_view->sortByColumn(2, Qt::AscendingOrder);
    layout->addWidget(m_view);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* exportButton = new QPushButton(QStringLiteral("导出CSV…"));
    exportButton->setObjectName(QStringLiteral("exportCsv"));
    connect(exportButton, &QPushButton::clicked, this, &UptimeReportWindow::exportClicked);
    buttons->addWidget(exportButton);
    auto* closeButton = new QPushButton(QStringLiteral("关闭"));
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    buttons->addWidget(closeButton);
    layout->addLayout(buttons);
    // Esc closes the window, as it closes a dialog.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
    resize(760, 480);
    reload();
}

// Only sets the two date fields; the table stays as it is until reload() is called.
void UptimeReportWindow::setPeriod(const QDate& from, const QDate& to)
{
    m_from->setDate(from);
    m_to->setDate(to);
}

// Used for the view and for the CSV file. The order must match the cells built in apply().
QStringList UptimeReportWindow::header() const
{
    // The failures told apart: no answer or an HTTP error status, and a page
    // that came but without its keyword or changed; then the slow checks,
    // up or down, by the site's own threshold.
    return {QStringLiteral("网站名称"),  QStringLiteral("网址"),     QStringLiteral("可用率"),
            QStringLiteral("检查次数"),  QStringLiteral("失败次数"), QStringLiteral("无法访问"),
            QStringLiteral("内容异常"),  QStringLiteral("响应慢"),   QStringLiteral("停机次数"),
            QStringLiteral("停机总时长")};
}

void UptimeReportWindow::reload(qint64 nowMs)
{
    // A time of zero or less means the present moment; a positive one stands in for the clock.
    const qint64 now = nowMs > 0 ? nowMs : QDateTime::currentMSecsSinceEpoch();
    const qint64 from = m_from->date().startOfDay().toMSecsSinceEpoch();
    // The end is the midnight after the last day, so that day counts in full, but never later than
    // now. With 3 March chosen at noon on 2 March, the period ends at that noon.
    const qint64 to = std::min(now, m_to->date().addDays(1).startOfDay().toMSecsSinceEpoch());
    QPointer<UptimeReportWindow> self(this);
    // The task gets copies of the path and the sites, because members may change or vanish while
    // it runs.
    const QString path = m_path;
    const QList<Site> sites = m_sites;
    m_loaded = false;
    // A reading still under way when another is asked for must not land
    // after it: only the latest is shown.
    const quint64 generation = ++m_generation;
    QThreadPool::globalInstance()->start([self, path, sites, from, to, generation] {
        HistoryReader reader(path);
        const QHash<SiteId, UptimeFigure> figures = reader.uptimeOfAll(from, to);
        QHash<SiteId, Row> bySite;
        // Every listed site gets a row, with an empty figure when the history has none for it.
        for (const Site& site : sites)
            bySite.insert(site.id, Row{site, figures.value(site.id), 0, 0});
        for (const OutageRecord& outage : reader.outages(kNoSite, from, to)) {
            auto it = bySite.find(outage.site);
            // An outage of a site that isn't in the list, such as one since removed, is passed
            // over.
            if (it == bySite.end())
                continue;
            ++it->outages;
            // An end of 0 marks an outage that still lasts, counted up to the end of the period.
            // Both ends are cut to the period: from 23:00 the evening before it starts until 01:30
            // on its first day gives 90 minutes.
            const qint64 end = outage.endMs > 0 ? std::min(outage.endMs, to) : to;
            it->outageMs += std::max<qint64>(0, end - std::max(outage.startMs, from));
        }
        // Walks the list again because a hash has no fixed order.
        QList<Row> rows;
        for (const Site& site : sites)
            rows.append(bySite.value(site.id));
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, rows, generation] {
                // The counter is raised and compared on the window's thread only, so a plain
                // number is enough. The window is tested first, as it may have been closed
                // meanwhile.
                if (self && self->m_generation == generation)
                    self->apply(rows);
            },
            Qt::QueuedConnection);
    });
}

void UptimeReportWindow::apply(const QList<Row>& rows)
{
    // Removes the rows only; clearing the model would take the header labels with it.
    m_model->removeRows(0, m_model->rowCount());
    for (const Row& row : rows) {
        m_model->appendRow(
            {item(row.site.name, row.site.name), item(row.site.url, row.site.url),
             item(HistoryText::percent(row.figure), row.figure.percent()),
             item(QString::number(row.figure.checks), row.figure.checks),
             item(QString::number(row.figure.downs), row.figure.downs),
             item(QString::number(row.figure.unreachableDowns()), row.figure.unreachableDowns()),
             item(QString::number(row.figure.contentDowns), row.figure.contentDowns),
             item(QString::number(row.figure.slows), row.figure.slows),
             item(QString::number(row.outages), row.outages),
             item(row.outages > 0 ? HistoryText::duration(row.outageMs) : QString(),
                  row.outageMs)});
    }
    // The last column is left out because the view stretches it over the remaining width.
    for (int c = 0; c + 1 < m_model->columnCount(); ++c)
        m_view->resizeColumnToContents(c);
    // Set before the signal, so that a slot already finds the report loaded.
    m_loaded = true;
    emit loaded();
}

// Read through the proxy, so the rows come in the order sorted on screen and with the texts shown,
// not the sort keys.
QList<QStringList> UptimeReportWindow::rows() const
{
    QList<QStringList> rows;
    for (int r = 0; r < m_sorted->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < m_sorted->columnCount(); ++c)
            row.append(m_sorted->index(r, c).data().toString());
        rows.append(row);
    }
    return rows;
}

bool UptimeReportWindow::exportCsv(const QString& path) const
{
    return DurableFile::write(path, HistoryCsv::table(header(), rows())).ok();
}

// The path arrives in a callback, and the window may be closed by then; in that case nothing is
// written. A message appears only when writing fails.
void UptimeReportWindow::exportClicked()
{
    QPointer<UptimeReportWindow> self(this);
    CsvSaveDialog::ask(this, QStringLiteral("导出CSV"), QStringLiteral("网站可用率报告.csv"),
                       [self](const QString& path) {
                           if (self && !self->exportCsv(path))
                               MessageBox::show(QStringLiteral("无法写入文件 %1").arg(path));
                       });
}
