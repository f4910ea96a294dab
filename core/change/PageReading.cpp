#include "change/PageReading.h"

#include "change/HtmlSlices.h"
#include "fetch/Page.h"

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// Up to this many bytes of pages in all, their trees may be held at once.
constexpr qsizetype kSideBySideBytes = 8 * 1024 * 1024;

} // namespace

std::shared_ptr<const PageReading> PageReading::read(const Page& page, const QUrl& siteAddress,
                                                     const QList<IgnoreRule>& rules)
{
    auto reading = std::make_shared<PageReading>();
    reading->m_lines = PageLines::of(page);
    const HtmlSlices html(reading->m_lines.utf8());
    reading->m_suspects = SuspiciousChangeFinder::read(html, siteAddress);
    reading->m_ignored = IgnoredLines::apply(reading->m_lines, rules, &html);
    return reading;
}

QList<std::shared_ptr<const PageReading>> PageReading::readAll(const QList<const Page*>& pages,
                                                               const QUrl& siteAddress,
                                                               const QList<IgnoreRule>& rules)
{
    // Each page's first equal in the list, which is the one read.
    QList<qsizetype> firstEqual;
    qsizetype total = 0;
    for (qsizetype i = 0; i < pages.size(); ++i) {
        qsizetype equal = i;
        for (qsizetype j = 0; j < i; ++j) {
            if (firstEqual.at(j) == j && pages.at(j)->sameBytes(*pages.at(i))) {
                equal = j;
                break;
            }
        }
        firstEqual.append(equal);
        if (equal == i)
            total += pages.at(i)->bytes().size();
    }

    QList<std::shared_ptr<const PageReading>> readings(pages.size());
    QList<qsizetype> toRead;
    for (qsizetype i = 0; i < pages.size(); ++i) {
        if (firstEqual.at(i) == i)
            toRead.append(i);
    }
    if (toRead.size() > 1 && total <= kSideBySideBytes) {
        // The first here, the others on the pool; a wait on a job not yet
        // started runs it here, so a full pool cannot hold this up for good.
        QList<std::pair<qsizetype, QFuture<std::shared_ptr<const PageReading>>>> running;
        for (qsizetype k = 1; k < toRead.size(); ++k) {
            const Page* page = pages.at(toRead.at(k));
            running.append({toRead.at(k), QtConcurrent::run([page, siteAddress, rules]() {
                                return read(*page, siteAddress, rules);
                            })});
        }
        readings[toRead.first()] = read(*pages.at(toRead.first()), siteAddress, rules);
        for (auto& [i, future] : running)
            readings[i] = future.result();
    } else {
        for (const qsizetype i : std::as_const(toRead))
            readings[i] = read(*pages.at(i), siteAddress, rules);
    }
    for (qsizetype i = 0; i < pages.size(); ++i) {
        if (!readings.at(i))
            readings[i] = readings.at(firstEqual.at(i));
    }
    return readings;
}
