#pragma once

#include "fetch/FetchResult.h"

#include <QString>
#include <stdexcept>

// Raised out of PageFetcher::fetchPage and fetchText for every failed fetch: time-out,
// unknown host, refused or broken connection, HTTP status of 400 or above, a
// refused scheme, an oversized body. The reason is in Chinese, with the
// technical detail after it in parentheses.
class FetchError : public std::runtime_error
{
public:
    explicit FetchError(const QString& reason, FetchFailure failure = FetchFailure::Other)
        : std::runtime_error(reason.toStdString()), m_reason(reason), m_failure(failure)
    {
    }
    const QString& reason() const { return m_reason; }
    FetchFailure failure() const { return m_failure; }

private:
    QString m_reason;
    FetchFailure m_failure;
};
