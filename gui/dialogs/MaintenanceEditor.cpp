/*
 * Keeps a list of maintenance windows and shows one line of text for each. m_windows holds the
 * data and m_list the texts, matched by position alone, so setWindows(), addClicked() and
 * removeClicked() change both together. New windows are built from the time boxes, where the kind
 * decides which pair is visible and read. Nothing is saved here: the owner passes the list in with
 * setWindows() and fetches it with windows().
 */
#include "dialogs/MaintenanceEditor.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

MaintenanceEditor::MaintenanceEditor(SiteId site, QWidget* parent) : QWidget(parent), m_site(site)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* top = new QHBoxLayout;
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("maintenance"));
    m_list->setMaximumHeight(fontMetrics().lineSpacing() * 5);
    top->addWidget(m_list, 1);
    auto* listButtons = new QVBoxLayout;
    auto* add = new QPushButton(QStringLiteral(u"添加时段"), this);
    add->setObjectName(QStringLiteral("addMaintenance"));
    auto* remove = new QPushButton(QStringLiteral(u"删除时段"), this);
    remove->setObjectName(QStringLiteral("removeMaintenance"));
    listButtons->addWidget(add);
    listButtons->addWidget(remove);
    listButtons->addStretch();
    top->addLayout(listButtons);
    layout->addLayout(top);

    auto* times = new QHBoxLayout;
    m_kind = new QComboBox(this);
    m_kind->setObjectName(QStringLiteral("maintenanceKind"));
    m_kind->addItems({QStringLiteral(u"每天"), QStringLiteral(u"一次")});
    times->addWidget(m_kind);
    m_from = new QTimeEdit(QTime(2, 0), this);
    m_from->setObjectName(QStringLiteral("maintenanceFrom"));
    m_from->setDisplayFormat(QStringLiteral("HH:mm"));
    m_to = new QTimeEdit(QTime(3, 0), this);
    m_to->setObjectName(QStringLiteral("maintenanceTo"));
    m_to->setDisplayFormat(QStringLiteral("HH:mm"));
    // The boxes for a single window start at the next full hour and span one hour: opened at 14:25
    // they show 15:00 to 16:00. addSecs() carries the date along, so at 23:10 the start is 00:00
    // of the next day.
    const QDateTime hour = QDateTime(QDate::currentDate(), QTime(QTime::currentTime().hour(), 0));
    m_start = new QDateTimeEdit(hour.addSecs(3600), this);
    m_start->setObjectName(QStringLiteral("maintenanceStart"));
    m_start->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    m_end = new QDateTimeEdit(hour.addSecs(2 * 3600), this);
    m_end->setObjectName(QStringLiteral("maintenanceEnd"));
    m_end->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    times->addWidget(m_from);
    times->addWidget(m_start);
    times->addWidget(new QLabel(QStringLiteral(u"至"), this));
    times->addWidget(m_to);
    times->addWidget(m_end);
    times->addStretch();
    layout->addLayout(times);

    connect(add, &QPushButton::clicked, this, &MaintenanceEditor::addClicked);
    connect(remove, &QPushButton::clicked, this, &MaintenanceEditor::removeClicked);
    connect(m_kind, &QComboBox::currentIndexChanged, this, &MaintenanceEditor::kindChosen);
    // The combo box was filled before the signal was connected, so the first choice is applied by
    // hand; otherwise both pairs of boxes would show.
    kindChosen(0);
}

// Only the fields of the window's own kind are read: from and to for a daily one, start and end
// for a single one.
QString MaintenanceEditor::windowText(const MaintenanceWindow& window)
{
    if (window.daily)
        return QStringLiteral(u"每天 %1–%2")
            .arg(window.from.toString(QStringLiteral("HH:mm")),
                 window.to.toString(QStringLiteral("HH:mm")));
    return QStringLiteral(u"一次 %1 至 %2")
        .arg(window.start.toString(QStringLiteral("yyyy-MM-dd HH:mm")),
             window.end.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
}

void MaintenanceEditor::kindChosen(int index)
{
    const bool daily = index == 0;
    m_from->setVisible(daily);
    m_to->setVisible(daily);
    m_start->setVisible(!daily);
    m_end->setVisible(!daily);
}

// Replaces the whole list, including windows added by hand since the last call. The site of each
// window is kept as given; m_site applies only to windows added here.
void MaintenanceEditor::setWindows(const QList<MaintenanceWindow>& windows)
{
    m_windows = windows;
    m_list->clear();
    for (const MaintenanceWindow& w : windows)
        m_list->addItem(windowText(w));
}

void MaintenanceEditor::addClicked()
{
    // Minutes are what the settings file keeps.
    const auto minute = [](const QTime& t) { return QTime(t.hour(), t.minute()); };
    MaintenanceWindow w;
    w.site = m_site;
    w.daily = m_kind->currentIndex() == 0;
    if (w.daily) {
        w.from = minute(m_from->time());
        w.to = minute(m_to->time());
        // An empty daily window would never cover anything.
        if (w.from == w.to)
            return;
    } else {
        w.start = QDateTime(m_start->date(), minute(m_start->time()));
        w.end = QDateTime(m_end->date(), minute(m_end->time()));
        // Both ends carry a date, so the start has to lie strictly before the end. As with the
        // daily kind, a refused entry leaves the list unchanged and shows no message.
        if (w.start >= w.end)
            return;
    }
    m_windows.append(w);
    m_list->addItem(windowText(w));
    m_list->setCurrentRow(m_list->count() - 1);
}

void MaintenanceEditor::removeClicked()
{
    const int index = m_list->currentRow();
    // currentRow() is -1 when no line is selected.
    if (index < 0 || index >= m_windows.size())
        return;
    m_windows.removeAt(index);
    // takeItem() removes the line from the widget and hands its ownership to the caller, so it has
    // to be deleted here.
    delete m_list->takeItem(index);
}
