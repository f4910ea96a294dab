/*
 * Runs the page analysis on the thread pool and keeps one result, the latest, under a key made of
 * the address and the settings. A request with the same key gets the same future, running or
 * finished; another key replaces it. The mutex guards the key and the future together, while the
 * work itself touches no member and runs unlocked.
 */
#include "change/PageAnalysisCache.h"

#include "change/PageReading.h"
#include "change/TamperEvidence.h"
#include "fetch/Page.h"

#include <QJsonDocument>
#include <QMutexLocker>
#include <QtConcurrent/QtConcurrentRun>

QString PageAnalysisCache::keyOf(const QUrl& siteAddress, const TamperSettings& settings)
{
    // The pages are not part of the key, so a cache must serve one evidence only: other pages
    // under an equal key would get the earlier result.
    return siteAddress.toString() + QLatin1Char('\n') +
           QString::fromUtf8(QJsonDocument(settings.toJson()).toJson(QJsonDocument::Compact));
}

PageAnalysisCache::Analysis PageAnalysisCache::analyse(const TamperEvidence& evidence,
                                                       const QUrl& siteAddress,
                                                       const TamperSettings& settings)
{
    // Copies that share nothing they may still learn: the window's thread
    // goes on reading and comparing the evidence's own pages meanwhile.
    const Page baseline = evidence.baseline().detached();
    const Page changed = evidence.changedPage().detached();
    QList<const Page*> pages{&baseline, &changed};
    // Declared outside the branch because the list holds pointers to them, which must stay valid
    // until the pages are read.
    Page spider;
    Page searchVisitor;
    if (evidence.hasSearchEngineViews()) {
        spider = evidence.spiderView().detached();
        searchVisitor = evidence.searchVisitorView().detached();
        pages << &spider << &searchVisitor;
    }
    // The readings are used by position: 0 baseline, 1 changed, 2 spider, 3 search visitor.
    const auto readings = PageReading::readAll(pages, siteAddress, settings.ignoreRules);
    auto analysis = std::make_shared<PageChangeAnalysis>(PageChangeAnalysis::analyse(
        baseline, changed, *readings.at(0), *readings.at(1), siteAddress, settings));
    if (evidence.hasSearchEngineViews()) {
        analysis->addSearchEngineViews(*readings.at(1), *readings.at(2), *readings.at(3),
                                       siteAddress, settings);
    }
    return analysis;
}

QFuture<PageAnalysisCache::Analysis> PageAnalysisCache::analysis(const TamperEvidence& evidence,
                                                                 const QUrl& siteAddress,
                                                                 const TamperSettings& settings)
{
    const QString key = keyOf(siteAddress, settings);
    const QMutexLocker lock(&m_mutex);
    // Only the last key is kept: settings A, then B, then A again start three runs. A replaced run
    // is not cancelled, and futures already handed out still deliver its result.
    if (m_key != key || !m_future.isValid()) {
        m_key = key;
        // A copy, whose pages share their bytes; the pool lets it go once the work is done.
        TamperEvidence pages = evidence;
        m_future = QtConcurrent::run(
            [pages, siteAddress, settings]() { return analyse(pages, siteAddress, settings); });
    }
    return m_future;
}

PageAnalysisCache::Analysis PageAnalysisCache::ready(const QUrl& siteAddress,
                                                     const TamperSettings& settings) const
{
    const QMutexLocker lock(&m_mutex);
    // The finished check must come before result(), which would otherwise block with the mutex
    // held.
    if (m_key != keyOf(siteAddress, settings) || !m_future.isValid() || !m_future.isFinished())
        return nullptr;
    return m_future.result();
}
