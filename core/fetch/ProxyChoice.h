#pragma once

#include <QByteArray>
#include <QString>

// Which proxy a fetch goes through. "System" is the environment's
// http_proxy, https_proxy and no_proxy, as command-line tools read them;
// "None" goes straight to the server whatever the environment says; an HTTP
// or SOCKS5 proxy of the operator's own takes every request, the loopback
// ones too, since the operator chose it for this site or all of them.
struct ProxyChoice
{
    enum class Kind
    {
        System,
        None,
        Http,
        Socks5,
    };

    Kind kind = Kind::None;
    QString host;
    int port = 0;
    QString user;
    // Never written to a file of ours: the secret store keeps it.
    QString password;

    bool isOwn() const { return kind == Kind::Http || kind == Kind::Socks5; }
    // The proxy's address as libcurl takes it ("http://host:port",
    // "socks5h://host:port": the proxy resolves the site's name, as a
    // browser behind it would); empty unless isOwn().
    QByteArray address() const;

    friend bool operator==(const ProxyChoice&, const ProxyChoice&) = default;
};
