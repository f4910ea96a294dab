/*
 * Opens the settings windows for one site or for several and stores what they choose. A window is
 * filled from the stored settings and answers later through signals, so the handlers hold site ids
 * rather than rows and go back to the stores when they run. One site's options, maintenance
 * windows and authority file each have their own handler. A choice for several sites goes through
 * the list as a single change, whose result is handed to the undo.
 */
#include "SiteSettingsOpener.h"

#include "AlertService.h"
#include "KeychainSecretStore.h"
#include "ListUndo.h"
#include "MessageBox.h"
#include "OsErrorText.h"
#include "RequestSecrets.h"
#include "TwipsPlacement.h"
#include "dialogs/ManySiteSettingsWindow.h"
#include "dialogs/SiteSettingsWindow.h"
#include "fetch/FetchSettings.h"
#include "fetch/PageFetcher.h"
#include "fetch/PortAddress.h"
#include "monitor/MonitorSession.h"
#include "sites/SiteList.h"
#include "sites/SiteSettingsStore.h"

#include <QDir>

SiteSettingsOpener::SiteSettingsOpener(MonitorSession* session, AlertService* alerts,
                                       ListUndo* undo, const QString& siteFolder, QWidget* main)
    : QObject(main), m_session(session), m_alerts(alerts), m_undo(undo), m_siteFolder(siteFolder),
      m_main(main),
      m_requestSecrets(new RequestSecrets(session, alerts->secrets(),
                                          QDir(siteFolder).filePath(QStringLiteral("duvidar.ini")),
                                          this))
{
}

void SiteSettingsOpener::loadRequestSecrets()
{
    m_requestSecrets->load();
}

void SiteSettingsOpener::open(const SiteRowRef& row)
{
    SiteSettingsStore* store = m_session->sites()->settings();
    const SiteId id = row->id;
    auto* window = new SiteSettingsWindow(row->name, store->settings(id).tamper);
    window->setTiming(store->settings(id).timing);
    window->showConditions(row->keyword, store->settings(id).conditions);
    if (PortAddress::isPortAddress(row->url))
        window->showPortCheck();
    window->showInspection(store->settings(id).inspection);
    // A port check sends no page request, and a row without an id has nothing to keep secrets
    // under, so the request part is shown for neither.
    const bool asksPages = !PortAddress::isPortAddress(row->url) && id != kNoSite;
    if (asksPages && m_requestSecrets) {
        const SiteRequest request = store->settings(id).request;
        window->showRequest(id, request, m_requestSecrets->keptSecrets(id, request));
    }
    window->setAttribute(Qt::WA_DeleteOnClose);
    connect(window, &SiteSettingsWindow::settingsChosen, this,
            [this, store, id, window, asksPages](const TamperSettings& tamper) {
                // Read again when the choice arrives, so that fields this window does not set keep
                // their present values.
                SiteSettings settings = store->settings(id);
                settings.tamper = tamper;
                settings.timing = window->timing();
                settings.conditions = window->conditions();
                settings.inspection = window->inspection();
                // Copied before the request is replaced below: saveSite() needs the former request
                // as well as the typed one, while the settings get only the copy from
                // withoutSecrets().
                const SiteRequest before = settings.request;
                const SiteRequest typed = window->request();
                if (asksPages && m_requestSecrets)
                    settings.request = typed.withoutSecrets();
                // The result is reported only after the secrets are handed on, so a failed write
                // of sites.json does not keep them from being saved.
                const Result<void> saved = store->setSettings(id, settings);
                if (asksPages && m_requestSecrets)
                    m_requestSecrets->saveSite(id, before, typed, [](const QString& error) {
                        if (!error.isEmpty())
                            MessageBox::show(
                                QStringLiteral("无法保存请求头或代理的密码：%1").arg(error));
                    });
                if (!saved.ok())
                    MessageBox::show(
                        QStringLiteral("无法保存网站设置文件 sites.json：%1")
                            .arg(OsErrorText::describe(saved.error().kind, saved.error().text)));
            });
    if (id != kNoSite) {
        // The alerts keep the windows of all sites in one list, so this site's are picked out by
        // id.
        QList<MaintenanceWindow> own;
        for (const MaintenanceWindow& w : m_alerts->settings().maintenance)
            if (w.site == id)
                own.append(w);
        window->showMaintenance(id, own);
        connect(window, &SiteSettingsWindow::maintenanceChosen, this,
                [this, id](const QList<MaintenanceWindow>& windows) {
                    AlertSettings settings = m_alerts->settings();
                    // This site's windows are replaced and the others left alone: with windows for
                    // sites 3, 5 and 3, choosing one for site 3 leaves that of 5 and the new one.
                    // An empty choice just removes them.
                    settings.maintenance.removeIf(
                        [id](const MaintenanceWindow& w) { return w.site == id; });
                    settings.maintenance += windows;
                    m_alerts->apply(settings, {}, [](const QString& error) {
                        if (!error.isEmpty())
                            MessageBox::show(error);
                    });
                });
    }
    // Every site's authority file, kept where the fetcher reads it.
    const QString ini = QDir(m_siteFolder).filePath(QStringLiteral("duvidar.ini"));
    window->showCaFile(FetchSettings::read(ini).caFileAsWritten);
    connect(window, &SiteSettingsWindow::caFileChosen, this, [this, ini](const QString& path) {
        const Result<QString> written = FetchSettings::writeCaFile(ini, path);
        if (!written.ok()) {
            MessageBox::show(
                QStringLiteral("无法保存设置文件 duvidar.ini，证书文件未更改：%1")
                    .arg(OsErrorText::describe(written.error().kind, written.error().text)));
            return;
        }
        // Reached only after the file was written, so on a failure the fetcher goes on with the
        // authority file it had. It takes the value writeCaFile() returned, not the path as
        // chosen.
        m_session->fetcher()->setCaFile(written.value());
    });
    TwipsPlacement::place(m_main, window, 1200, 1500);
}

void SiteSettingsOpener::openMany(const std::vector<SiteRowRef>& rows, const SiteRowRef& model)
{
    SiteSettingsStore* store = m_session->sites()->settings();
    QList<SiteId> ids;
    QList<SiteSettings> settings;
    for (const SiteRowRef& row : rows) {
        ids.append(row->id);
        settings.append(store->settings(row->id));
    }
    // Without a model the first row serves, so `rows` must not be empty then.
    const SiteRowRef from = model ? model : rows.front();
    auto* window = new ManySiteSettingsWindow(settings, store->settings(from->id), from->name);
    window->setAttribute(Qt::WA_DeleteOnClose);
    connect(window, &ManySiteSettingsWindow::chosen, this,
            [this, ids](const SiteSettingsChange& change) {
                // Leaving here keeps an empty choice from reaching the undo.
                if (change.isEmpty())
                    return;
                m_undo->afterChange(m_session->sites()->changeSettings(
                                        ids, [change](SiteSettings& s) { change.applyTo(s); }),
                                    int(ids.size()));
            });
    TwipsPlacement::place(m_main, window, 1200, 1500);
}
