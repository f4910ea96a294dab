/*
 * Starts page fetches on one transfer driver and keeps a list of them, so that closing the fetcher
 * can end those still under way. start() copies the current settings into a new PageFetch and sets
 * it going; fetchPage() does the same, then waits in a nested event loop for its end. Connection
 * states come up from the driver and go out again as stateChanged, and fetchEnded() keeps the
 * latest result for lastResult().
 */
#include "fetch/PageFetcher.h"

#include "fetch/CurlLibrary.h"
#include "fetch/CurlMulti.h"
#include "fetch/FailureWording.h"
#include "fetch/PageFetch.h"
#include "fetch/TransferDriver.h"

#include <QEventLoop>
#include <QPointer>

#include <memory>
#include <utility>

PageFetcher::PageFetcher(QObject* parent) : PageFetcher(std::make_shared<CurlMulti>(), parent) {}

PageFetcher::PageFetcher(std::shared_ptr<CurlMulti> multi, QObject* parent)
    : QObject(parent), m_driver(new TransferDriver(
                           [this, alive = QPointer<PageFetcher>(this)](ConnectionState state) {
                               // A listener may delete the fetcher, and with it this very
                               // function: what tells of it must outlive the signal.
                               const QPointer<PageFetcher> self = alive;
                               emit stateChanged(state);
                               return !self.isNull();
                           },
                           std::move(multi), this))
{
    setObjectName(QStringLiteral("Inet1"));
}

PageFetcher::~PageFetcher()
{
    // Fetches under way end without a word to anyone but a caller waiting
    // for one: they must not hear from an object that is going away.
    const QString reason = FailureWording::reason(QStringLiteral(u"抓取已取消"),
                                                  QStringLiteral("the fetcher was closed"));
    // The list is emptied before the walk, so nothing a fetch does while ending can change the
    // list being walked.
    for (PageFetch* fetch : std::exchange(m_fetches, {})) {
        fetch->m_fetcher = nullptr;
        fetch->abandon(reason);
    }
    m_driver->abandonAll(reason);
}

int PageFetcher::activeTransfers() const
{
    return m_driver->activeTransfers();
}

std::shared_ptr<CurlMulti> PageFetcher::curlMulti() const
{
    return m_driver->multi();
}

PageFetch* PageFetcher::start(const FetchRequest& request, QObject* parent)
{
    // A copy of the settings as they are now: a setter called later touches only the fetches
    // started after it.
    PageFetch::Options options;
    options.timeoutMs = m_timeoutMs;
    options.caFile = m_caFile;
    options.proxy = m_proxy;
    auto* fetch = new PageFetch(this, m_driver, request, options);
    if (parent)
        fetch->setParent(parent);
    m_fetches.append(fetch);
    fetch->begin();
    return fetch;
}

// The fetch must still hold its result here, since takeResult() moves it out. The copy drops the
// page, so the fetcher does not keep a whole body in memory between fetches.
void PageFetcher::fetchEnded(const PageFetch* fetch)
{
    m_lastResult = fetch->result();
    m_lastResult.page = Page();
}

FetchResult PageFetcher::fetchPage(const QString& url)
{
    FetchRequest request;
    request.url = url;
    return fetchPage(request);
}

FetchResult PageFetcher::fetchPage(const FetchRequest& request)
{
    const std::unique_ptr<PageFetch> fetch(start(request));
    if (!fetch->isDone()) {
        QEventLoop loop;
        // The loop lives on this stack frame, so the fetch's pointer to it is cleared as soon as
        // exec() returns.
        fetch->m_waiter = &loop;
        loop.exec();
        fetch->m_waiter = nullptr;
    }
    // Only an application-wide quit ends the loop of an unfinished fetch.
    if (!fetch->isDone())
        fetch->abandon(FailureWording::reason(QStringLiteral(u"抓取已取消"),
                                              QStringLiteral("the program is quitting")),
                       true);
    return fetch->takeResult();
}

QString PageFetcher::libraryVersion()
{
    const CurlLibrary* c = CurlLibrary::get();
    return c ? QString::fromLatin1(c->version_info(CURLVERSION_NOW)->version)
             : QStringLiteral(u"（无法加载：%1）").arg(CurlLibrary::loadError());
}
