#pragma once

#include "change/PageChangeAnalysis.h"
#include "change/TamperSettings.h"

#include <QFuture>
#include <QMutex>
#include <QUrl>

#include <memory>

class TamperEvidence;

// The analysis of a tamper evidence's pages, worked out once on the thread
// pool and kept for the tool tip and every opening of the change window;
// shared by the evidence's copies, and made anew with each first change.
// What it keeps is bounded by LineDiff's limits.
class PageAnalysisCache
{
public:
    using Analysis = std::shared_ptr<const PageChangeAnalysis>;

    // Starts the analysis unless it runs or ran for this address and these
    // settings; never waits.
    QFuture<Analysis> analysis(const TamperEvidence& evidence, const QUrl& siteAddress,
                               const TamperSettings& settings = TamperSettings());
    // The analysis once it is finished for this address and these settings, else null.
    Analysis ready(const QUrl& siteAddress,
                   const TamperSettings& settings = TamperSettings()) const;

    // The work itself, on the calling thread.
    static Analysis analyse(const TamperEvidence& evidence, const QUrl& siteAddress,
                            const TamperSettings& settings);

private:
    static QString keyOf(const QUrl& siteAddress, const TamperSettings& settings);

    mutable QMutex m_mutex;
    QString m_key;
    QFuture<Analysis> m_future;
};
