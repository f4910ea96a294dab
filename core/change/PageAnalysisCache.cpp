#include "change/PageAnalysisCache.h"

#include "change/TamperEvidence.h"

#include <QJsonDocument>
#include <QMutexLocker>
#include <QtConcurrent/QtConcurrentRun>

QString PageAnalysisCache::keyOf(const QUrl& siteAddress, const TamperSettings& settings)
{
    return siteAddress.toString() + QLatin1Char('\n') +
           QString::fromUtf8(QJsonDocument(settings.toJson()).toJson(QJsonDocument::Compact));
}

PageAnalysisCache::Result PageAnalysisCache::analyse(const TamperEvidence& evidence,
                                                     const QUrl& siteAddress,
                                                     const TamperSettings& settings)
{
    auto analysis = std::make_shared<PageChangeAnalysis>(PageChangeAnalysis::analyse(
        evidence.baseline(), evidence.changedPage(), siteAddress, settings));
    if (evidence.hasSearchEngineViews()) {
        analysis->addSearchEngineViews(evidence.changedPage(), evidence.spiderView(),
                                       evidence.searchVisitorView(), siteAddress, settings);
    }
    return analysis;
}

QFuture<PageAnalysisCache::Result> PageAnalysisCache::analysis(const TamperEvidence& evidence,
                                                               const QUrl& siteAddress,
                                                               const TamperSettings& settings)
{
    const QString key = keyOf(siteAddress, settings);
    const QMutexLocker lock(&m_mutex);
    if (m_key != key || !m_future.isValid()) {
        m_key = key;
        // A copy, whose pages share their bytes; the pool lets it go once the work is done.
        TamperEvidence pages = evidence;
        m_future = QtConcurrent::run(
            [pages, siteAddress, settings]() { return analyse(pages, siteAddress, settings); });
    }
    return m_future;
}

PageAnalysisCache::Result PageAnalysisCache::ready(const QUrl& siteAddress,
                                                   const TamperSettings& settings) const
{
    const QMutexLocker lock(&m_mutex);
    if (m_key != keyOf(siteAddress, settings) || !m_future.isValid() || !m_future.isFinished())
        return nullptr;
    return m_future.result();
}
