#pragma once

#include "sites/SiteRequest.h"

#include <QGroupBox>
#include <QSet>

class ProxyFields;
class QCheckBox;
class QComboBox;
class QPlainTextEdit;
class QTableWidget;

// "请求" in 网站设置…: how the site is asked. The method (`methodBox`: GET,
// HEAD, POST), a POST's body (`requestBodyBox`) and its type
// (`contentTypeBox`), extra headers (`headersTable`: name, value, "机密";
// `addHeaderButton`, `removeHeaderButton`), "跟随重定向" (`followRedirectsBox`)
// and the proxy (`siteProxyBox`: the program's, none, or an HTTP or SOCKS5
// proxy of the site's own). A secret value (a secret header's, the proxy's
// password) is never shown: its box stays empty, says that one is kept, and
// left empty keeps it.
class RequestSettingsBox : public QGroupBox
{
    Q_OBJECT
public:
    // `keptSecrets`: the keys (SiteRequest::secretKeys) the secret store holds for the site.
    RequestSettingsBox(SiteId site, const SiteRequest& request, const QSet<QString>& keptSecrets,
                       QWidget* parent = nullptr);

    // The request as shown, the secret values as typed (empty: unchanged).
    SiteRequest request() const;
    // The first thing that keeps the request from being used; empty when nothing.
    QString problem() const;

    void addHeader(const SiteRequest::Header& header);

private:
    void showMethod();
    void showProxy();

    SiteId m_site;
    QSet<QString> m_keptSecrets;
    QComboBox* m_method = nullptr;
    QComboBox* m_contentType = nullptr;
    QPlainTextEdit* m_body = nullptr;
    QTableWidget* m_headers = nullptr;
    QCheckBox* m_followRedirects = nullptr;
    QComboBox* m_proxyUse = nullptr;
    ProxyFields* m_proxy = nullptr;
};
