#pragma once

#include "DesktopIntegration.h"
#include "DesktopNotifier.h"
#include "MainWindow.h"
#include "TrayIcon.h"
#include "history/HistoryStore.h"

#include <memory>

class DomainWatch;
class MetricsServer;
class HistoryUi;
class InspectionFigures;
class QApplication;
class SingleInstance;
class TerminationSignal;

// The program's window as its user meets it: the main window with its alarm
// sound, desktop notifications and tray icon, brought to the front when a
// later start hands over and closed by a termination signal. The program's
// main builds it, and so do the start-up benchmarks, so that what they
// measure is what runs.
class ProgramWindow
{
public:
    // What the application needs before its first window: Qt's own Chinese
    // texts, the program's message box and its style.
    static void prepare(QApplication* app);

    // `metrics` is the --metrics address; empty for the setting [Metrics]/listen.
    ProgramWindow(const QString& siteFolder, const QString& programFolder, SingleInstance* instance,
                  TerminationSignal* termination, const QString& metrics = {});
    ~ProgramWindow();

    // The metrics server, once started (after the window shows); null when off.
    MetricsServer* metricsServer() const { return m_metricsServer.get(); }

    MainWindow* window() { return &m_window; }
    HistoryStore* history() { return &m_history; }

private:
    void startMetrics(const QString& siteFolder, const QString& listen);
    void startDomainWatch(const QString& siteFolder);
    void startInspectionFigures();

    MainWindow m_window;
    DesktopNotifier m_notifier;
    TrayIcon m_tray;
    DesktopIntegration m_desktop;
    std::unique_ptr<MetricsServer> m_metricsServer;
    HistoryStore m_history;
    HistoryUi* m_historyUi = nullptr;
    DomainWatch* m_domains = nullptr;
    InspectionFigures* m_inspection = nullptr;
};
