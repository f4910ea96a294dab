#pragma once

#include <QByteArray>
#include <QString>

// What one fetch saw, kept for the tool tips of the site table.
struct FetchResult
{
    bool ok = false;
    long httpStatus = 0;
    QString error; // empty on success
    QString effectiveUrl;
    QByteArray contentType;
    qint64 bodyBytes = 0;
    // Phase times in milliseconds from the start of the transfer.
    double nameLookupMs = 0;
    double connectMs = 0;
    double tlsMs = 0;
    double firstByteMs = 0;
    double totalMs = 0;
};
