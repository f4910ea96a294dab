#pragma once

#include <QString>

// A site's three values as web.ini holds them.
struct SiteKey
{
    QString name;
    QString url;
    QString keyword;

    bool operator==(const SiteKey&) const = default;
};
