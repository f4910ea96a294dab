#pragma once

#include <QString>
#include <stdexcept>

// Raised out of Inet::OpenPage and OpenURL for every failed fetch: time-out,
// unknown host, refused or broken connection, HTTP status of 400 or above, a
// refused scheme, an oversized body.
class FetchError : public std::runtime_error
{
public:
    explicit FetchError(const QString& reason)
        : std::runtime_error(reason.toStdString()), m_reason(reason)
    {
    }
    const QString& reason() const { return m_reason; }

private:
    QString m_reason;
};
