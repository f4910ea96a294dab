#pragma once

#include <QUrl>
#include <functional>

// Opens a web page in the user's browser, or a new message in the mail
// program, without waiting. A link that cannot be opened is ignored. Tests
// replace the opener to see which address was handed over.
class LinkOpener
{
public:
    using Handler = std::function<void(const QUrl& url)>;

    static void open(const QUrl& url);
    static void openWeb(const QString& address);
    static void openMail(const QString& address);
    static Handler setHandler(Handler handler);

private:
    static Handler& handler();
};
