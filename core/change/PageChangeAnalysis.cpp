#include "change/PageChangeAnalysis.h"

#include "fetch/Page.h"
#include "change/PageLines.h"
#include "change/SuspiciousChangeFinder.h"

PageChangeAnalysis PageChangeAnalysis::analyse(const Page& baseline, const Page& changed,
                                               const QUrl& siteAddress)
{
    const PageLines before = PageLines::of(baseline);
    const PageLines after = PageLines::of(changed);
    PageChangeAnalysis analysis;
    analysis.m_bytesBefore = receivedBytes(baseline).size();
    analysis.m_bytesAfter = receivedBytes(changed).size();
    analysis.m_diff = LineDiff::compute(before, after);
    analysis.m_suspicious = SuspiciousChangeFinder::find(before, after, siteAddress);
    return analysis;
}

QByteArray PageChangeAnalysis::receivedBytes(const Page& page)
{
    const QByteArray bytes = page.bytes();
    if (bytes.isEmpty() && !page.isTextEmpty())
        return page.text().toUtf8();
    return bytes;
}
