/*
 * Moves request secrets between the secret store, the settings held in memory and the fetcher.
 * Loading takes the proxy from the ini file first, then asks the store once for the keys in use
 * and splits the answer between the fetcher and the sites' settings. Saving compares what was
 * typed with what is known and writes just the differences. A site's secrets change in memory
 * after a successful write, while the program's proxy is in use before the store has answered.
 */
#include "RequestSecrets.h"

#include "OsErrorText.h"
#include "fetch/FetchSettings.h"
#include "fetch/PageFetcher.h"
#include "monitor/MonitorSession.h"
#include "sites/SiteList.h"
#include "sites/SiteSettingsStore.h"
#include "sites/SiteTable.h"

#include <QPointer>

#include <utility>

RequestSecrets::RequestSecrets(MonitorSession* session, SecretStore* store, QString iniPath,
                               QObject* parent)
    : QObject(parent), m_session(session), m_store(store), m_iniPath(std::move(iniPath))
{
}

void RequestSecrets::applyProgramProxy()
{
    // The password joins a copy, so m_programProxy, which programProxy() hands out, does not gain
    // it.
    ProxyChoice proxy = m_programProxy;
    proxy.password = m_programPassword;
    m_session->fetcher()->setProxy(proxy);
}

ProxyChoice RequestSecrets::programProxy() const
{
    return m_programProxy;
}

void RequestSecrets::load()
{
    m_programProxy = FetchSettings::read(m_iniPath).proxy;
    // The fetcher gets the proxy before the store answers, and also when there is no key to ask
    // for.
    applyProgramProxy();
    QStringList keys;
    if (m_programProxy.isOwn() && !m_programProxy.user.isEmpty())
        keys << FetchSettings::proxyPasswordKey();
    const SiteSettingsStore* sites = m_session->sites()->settings();
    const SiteTable* table = m_session->table();
    for (int row = 1; row <= table->count(); ++row) {
        const SiteId id = table->at(row)->id;
        if (id != kNoSite)
            keys << sites->settings(id).request.secretKeys(id);
    }
    // Here ready() comes before load() returns, so a receiver must be connected before the call.
    if (keys.isEmpty()) {
        emit ready();
        return;
    }
    // The answer may come after this object is gone, hence the QPointer.
    m_store->read(keys, [self = QPointer<RequestSecrets>(this)](const SecretStore::Values& found) {
        if (!self)
            return;
        // A copy, because take() removes the program's password and so leaves the sites' secrets
        // alone in it.
        SecretStore::Values values = found;
        self->m_programPassword = values.take(FetchSettings::proxyPasswordKey());
        self->applyProgramProxy();
        self->m_session->sites()->settings()->setSecrets(values);
        emit self->ready();
    });
}

void RequestSecrets::saveProgramProxy(const ProxyChoice& typed,
                                      std::function<void(const QString&)> done)
{
    ProxyChoice kept = typed;
    kept.password.clear();
    const Result<void> written = FetchSettings::writeProxy(m_iniPath, kept);
    if (!written.ok()) {
        done(QStringLiteral("无法保存设置文件 duvidar.ini，代理未更改：%1")
                 .arg(OsErrorText::describe(written.error().kind, written.error().text)));
        return;
    }
    // Worked out before m_programProxy is replaced below. With user "a" kept, an empty box for "a"
    // keeps the password; for "b" it leaves none.
    const bool sameUser = m_programProxy.isOwn() && kept.isOwn() &&
                          m_programProxy.user == kept.user && !kept.user.isEmpty();
    QString password = typed.password;
    if (password.isEmpty() && sameUser)
        password = m_programPassword;
    // A password without a user, or without an own proxy, is dropped even if typed.
    if (kept.user.isEmpty() || !kept.isOwn())
        password.clear();
    m_programProxy = kept;
    const QString before = std::exchange(m_programPassword, password);
    applyProgramProxy();
    if (password == before) {
        done({});
        return;
    }
    // An empty value removes the one kept.
    m_store->write({{FetchSettings::proxyPasswordKey(), password}}, std::move(done));
}

QSet<QString> RequestSecrets::keptSecrets(SiteId site, const SiteRequest& request) const
{
    QSet<QString> kept;
    const auto& secrets = m_session->sites()->settings()->secrets();
    for (const QString& key : request.secretKeys(site))
        if (secrets.contains(key))
            kept.insert(key);
    return kept;
}

void RequestSecrets::saveSite(SiteId site, const SiteRequest& before, const SiteRequest& typed,
                              std::function<void(const QString&)> done)
{
    SiteSettingsStore* store = m_session->sites()->settings();
    const auto& known = store->secrets();
    // What the site's secrets become: a value typed, else the one kept
    // under the same key (an empty box keeps it).
    SecretStore::Values changes;
    // Every key the typed request uses, so that the loop below can tell which old ones fell out of
    // use.
    SecretStore::Values next;
    for (auto [key, value] : typed.secrets(site).asKeyValueRange()) {
        if (value.isEmpty())
            value = known.value(key);
        next.insert(key, value);
        if (value != known.value(key))
            changes.insert(key, value);
    }
    // An empty value asks the store to remove the key.
    for (const QString& key : before.secretKeys(site))
        if (!next.contains(key) && known.contains(key))
            changes.insert(key, QString());
    if (site == kNoSite || changes.isEmpty()) {
        done({});
        return;
    }
    m_store->write(changes, [self = QPointer<RequestSecrets>(this), changes,
                             done = std::move(done)](const QString& error) {
        // Memory follows the store on success only; `done` is called even when this object is
        // gone.
        if (self && error.isEmpty())
            self->m_session->sites()->settings()->setSecrets(changes);
        done(error);
    });
}
