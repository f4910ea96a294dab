/*
 * OpenURL throws a FetchError naming the address on every call and leaves result untouched, so
 * callers must catch it; activeTransfers answers zero.
 */
#include "fetch/Inet.h"

#include "fetch/FetchError.h"

// Placeholder until the libcurl transfer lands.
struct Inet::Private
{
};

Inet::Inet(QObject* parent) : QObject(parent), d(new Private) {}

Inet::~Inet()
{
    delete d;
}

int Inet::activeTransfers() const
{
    return 0;
}

QString Inet::OpenURL(const QString& url, FetchResult* result)
{
    Q_UNUSED(result);
    throw FetchError(QStringLiteral("not implemented: %1").arg(url));
}
