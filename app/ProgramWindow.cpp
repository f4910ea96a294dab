#include "ProgramWindow.h"

#include "AlertHistory.h"
#include "AlertService.h"
#include "HistoryUi.h"
#include "InspectionFigures.h"
#include "MetricsListenText.h"
#include "ProgramStyle.h"
#include "QtMessageBox.h"
#include "QtTranslations.h"
#include "SingleInstance.h"
#include "SiteTableModel.h"
#include "TerminationSignal.h"
#include "change/InjectionWords.h"
#include "domain/DomainWatch.h"
#include "events/SiteEvents.h"
#include "metrics/MetricsListen.h"
#include "metrics/MetricsServer.h"
#include "metrics/SiteMetrics.h"
#include "monitor/MonitorSession.h"
#include "monitor/WatchResume.h"
#include "sites/DataFolder.h"
#include "sites/SiteList.h"

#include <QApplication>
#include <QDir>
#include <QSettings>

void ProgramWindow::prepare(QApplication* app)
{
    QtTranslations::install(app);
    QtMessageBox::install();
    ProgramStyle::install();
}

ProgramWindow::ProgramWindow(const QString& siteFolder, const QString& programFolder,
                             SingleInstance* instance, TerminationSignal* termination,
                             const QString& metrics)
    : m_window(siteFolder), m_desktop(&m_window, &m_notifier, &m_tray)
{
    m_window.session()->setAlarmSound(DataFolder::alarmSound(siteFolder, programFolder));
    QObject::connect(instance, &SingleInstance::activationRequested, &m_desktop,
                     &DesktopIntegration::raiseWindow);
    QObject::connect(termination, &TerminationSignal::received, &m_window, &QWidget::close);
    // The operator's own words for the tamper check, before any page is judged.
    InjectionWords::loadUserFile(QDir(siteFolder).filePath(QStringLiteral("tamper-words.txt")));
    m_history.follow(m_window.session()->events());
    AlertHistory::follow(m_window.alerts()->center(), &m_history);
    m_historyUi = new HistoryUi(&m_window, &m_history);
    // The history file (opened on a thread of its own, which loads SQLite)
    // and the metrics page (whose settings file is read here) wait until the
    // window has been painted: on two cores that thread took its time from
    // the first picture of the window. Both come before the last run's
    // monitoring is taken up, so that its first check is kept and served.
    // What a crash of the last run left on the desktop goes once the window is up.
    m_notifier.setRecordPath(QDir(siteFolder).filePath(QStringLiteral("notifications.json")));
    QObject::connect(&m_window, &MainWindow::settled, &m_window, [this, siteFolder, metrics] {
        m_notifier.withdrawPrevious();
        m_history.open(siteFolder);
        startInspectionFigures();
        startMetrics(siteFolder, metrics);
        // After the metrics page, so that the dates the last run found are served.
        startDomainWatch(siteFolder);
    });
}

ProgramWindow::~ProgramWindow()
{
    // The server thread stops before the window whose figures it serves goes.
    if (m_metricsServer)
        m_metricsServer->stop();
}

void ProgramWindow::startMetrics(const QString& siteFolder, const QString& listen)
{
    QString text = listen;
    if (text.isEmpty()) {
        const QSettings settings(
            QDir(siteFolder).filePath(QString::fromLatin1(WatchResume::kSettingsFileName)),
            QSettings::IniFormat);
        text = settings.value(QStringLiteral("Metrics/listen")).toString().trimmed();
    }
    if (text.isEmpty())
        return;
    const Result<MetricsListen> address = MetricsListen::parse(text);
    if (!address) {
        qWarning("duvidar: metrics not served: %s: %s", qUtf8Printable(text),
                 qUtf8Printable(MetricsListenText::describe(address.error())));
        return;
    }
    auto server = std::make_unique<MetricsServer>();
    if (const Result<void> started = server->start(*address); !started) {
        qWarning("duvidar: metrics not served: %s", qUtf8Printable(started.error().text));
        return;
    }
    MonitorSession* session = m_window.session();
    auto* metrics = new SiteMetrics(session->table(), session->events(), &m_window);
    server->setSource(metrics->source());
    m_metricsServer = std::move(server);
}

void ProgramWindow::startInspectionFigures()
{
    MonitorSession* session = m_window.session();
    m_inspection = new InspectionFigures(session->table(), session->sites()->settings(), &m_history,
                                         session->events(), &m_window);
    SiteTableModel* model = m_window.model();
    QObject::connect(m_inspection, &InspectionFigures::noteChanged, model,
                     &SiteTableModel::setInspectionNote);
    m_historyUi->setInspectionFigures(m_inspection);
}

void ProgramWindow::startDomainWatch(const QString& siteFolder)
{
    MonitorSession* session = m_window.session();
    m_domains = new DomainWatch(session->table(), session->events(), &m_window);
    m_domains->setSettingsFile(
        QDir(siteFolder).filePath(QString::fromLatin1(WatchResume::kSettingsFileName)));
    m_domains->setDataFolder(siteFolder);
    SiteTableModel* model = m_window.model();
    QObject::connect(
        session->events(), &SiteEvents::domainExpiryKnown, model,
        [model](const DomainExpiry& known) { model->setDomainExpiry(known.site, known.expiry); });
    m_domains->start();
}
