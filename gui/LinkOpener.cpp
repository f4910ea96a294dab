#include "LinkOpener.h"

#include <QDesktopServices>

LinkOpener::Handler& LinkOpener::handler()
{
    static Handler h = [](const QUrl& url) {
        // The result is of no interest: a browser that cannot be started must not
        // disturb the watchdog.
        QDesktopServices::openUrl(url);
    };
    return h;
}

void LinkOpener::open(const QUrl& url)
{
    const Handler h = handler();
    if (h && url.isValid())
        h(url);
}

void LinkOpener::openWeb(const QString& address)
{
    open(QUrl::fromUserInput(address));
}

void LinkOpener::openMail(const QString& address)
{
    open(QUrl(QStringLiteral("mailto:") + address));
}

LinkOpener::Handler LinkOpener::setHandler(Handler handler)
{
    Handler previous = std::move(LinkOpener::handler());
    LinkOpener::handler() = std::move(handler);
    return previous;
}
