#pragma once

#include "fetch/ProxyChoice.h"

#include <QGroupBox>

class ProxyFields;
class QComboBox;

// "代理服务器" in 检查设置: the proxy every site goes through unless it has
// its own (`proxyKindBox`: none, the system's http_proxy/https_proxy/no_proxy,
// an HTTP or a SOCKS5 proxy with its host, port and optional user and password).
class ProgramProxyBox : public QGroupBox
{
    Q_OBJECT
public:
    ProgramProxyBox(const ProxyChoice& proxy, bool passwordKept, QWidget* parent = nullptr);

    // As shown; the password as typed (empty: the one kept).
    ProxyChoice proxy() const;
    QString problem() const;

private:
    void showKind();

    QComboBox* m_kind;
    ProxyFields* m_fields;
};
