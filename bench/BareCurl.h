#pragma once

#include <QByteArray>
#include <QString>

// The check-cost reference: the least a program can do to get a page, one
// libcurl easy transfer on a fresh handle that appends the body to a buffer.
class BareCurl
{
public:
    // The body, or an empty array when the transfer failed.
    static QByteArray fetch(const QString& url);
};
