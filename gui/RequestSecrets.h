#pragma once

#include "alerts/SecretStore.h"
#include "fetch/ProxyChoice.h"
#include "sites/SiteRequest.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <functional>

class MonitorSession;

// The secrets of the requests: the program's proxy password and each site's
// secret headers and own proxy password, in the secret store (the desktop's
// keyring, or the 0600 file where there is none), never in sites.json or
// duvidar.ini. At the start they are read into the sites' store and the
// fetcher's proxy, which the checks use; the windows save through here.
class RequestSecrets : public QObject
{
    Q_OBJECT
public:
    RequestSecrets(MonitorSession* session, SecretStore* store, QString iniPath,
                   QObject* parent = nullptr);

    // Sets the fetcher's proxy from duvidar.ini and reads every secret the
    // proxy and the sites' requests need (the secret store is not asked when
    // none does); ready() once they are there.
    void load();

    // The program's proxy as duvidar.ini holds it, without its password.
    ProxyChoice programProxy() const;
    bool programPasswordKept() const { return !m_programPassword.isEmpty(); }
    // Keeps `proxy` in duvidar.ini and its password (empty: the one kept,
    // for the same user) in the secret store, and gives it to the fetcher.
    // `done` gets an error in Chinese, or empty.
    void saveProgramProxy(const ProxyChoice& proxy, std::function<void(const QString&)> done);

    // The keys of `site`'s secrets that are kept.
    QSet<QString> keptSecrets(SiteId site, const SiteRequest& request) const;
    // The request to keep in sites.json for `typed` (the window's, its
    // secret values as typed, an empty one unchanged), after the secrets it
    // changes went to the store; a secret no longer used is removed from it.
    void saveSite(SiteId site, const SiteRequest& before, const SiteRequest& typed,
                  std::function<void(const QString&)> done);

signals:
    void ready();

private:
    void applyProgramProxy();

    MonitorSession* m_session;
    SecretStore* m_store;
    QString m_iniPath;
    ProxyChoice m_programProxy;
    QString m_programPassword;
};
