#include "change/HtmlSlices.h"
#include "change/IgnoredLines.h"
#include "change/LineDiff.h"
#include "change/PageChangeAnalysis.h"
#include "change/PageLines.h"
#include "change/SuspiciousChangeFinder.h"
#include "fetch/Page.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}
// A line as the diff keeps it: cut after LineDiff::kMaxLineCharacters.
QString kept(QByteArrayView bytes)
{
    QString text = QString::fromUtf8(
        bytes.first(std::min<qsizetype>(bytes.size(), LineDiff::kMaxLineCharacters * 3)));
    if (text.size() > LineDiff::kMaxLineCharacters) {
        text.truncate(LineDiff::kMaxLineCharacters);
        text += QChar(0x2026);
    }
    return text;
}
} // namespace

// Any two pages are compared without crash or hang; the diff's hunks turn the
// first page's lines into the second's, their numbers and counts agree, and
// every suspicious change points at a line of the second page.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes =
        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // The first byte places the cut between the two pages.
    const qsizetype cut = size == 0 ? 0 : (bytes.size() - 1) * std::uint8_t(bytes.at(0)) / 255 + 1;
    const QByteArray contentType("text/html; charset=utf-8");
    const Page before = Page::fromBody(bytes.mid(1, cut - 1), contentType);
    const Page after = Page::fromBody(bytes.mid(cut), contentType);
    const PageChangeAnalysis analysis = PageChangeAnalysis::analyse(
        before, after, QUrl(QStringLiteral("http://www.example.com/a/")));

    const PageLines oldLines = PageLines::of(before);
    const PageLines newLines = PageLines::of(after);
    QStringList rebuilt;
    qsizetype next = 0; // next old line to copy, from 0
    int added = 0;
    int removed = 0;
    for (const LineDiff::Hunk& hunk : analysis.diff().hunks()) {
        const qsizetype first = hunk.oldCount == 0 ? hunk.oldStart : hunk.oldStart - 1;
        if (first < next)
            fail("hunks overlap or go backwards");
        for (; next < first; ++next)
            rebuilt.append(kept(oldLines.line(next)));
        if (hunk.newStart != (hunk.newCount == 0 ? rebuilt.size() : rebuilt.size() + 1))
            fail("new start does not follow");
        for (const LineDiff::Line& line : hunk.lines) {
            if (line.kind != LineDiff::Line::Kind::Added) {
                if (next >= oldLines.count() || line.oldLine != next + 1 ||
                    kept(oldLines.line(next)) != line.text)
                    fail("old side does not match");
                ++next;
            }
            if (line.kind != LineDiff::Line::Kind::Removed) {
                rebuilt.append(line.text);
                if (line.newLine != rebuilt.size())
                    fail("new line number wrong");
            }
            added += line.kind == LineDiff::Line::Kind::Added;
            removed += line.kind == LineDiff::Line::Kind::Removed;
        }
    }
    for (; next < oldLines.count(); ++next)
        rebuilt.append(kept(oldLines.line(next)));
    QStringList expected;
    for (qsizetype i = 0; i < newLines.count(); ++i)
        expected.append(kept(newLines.line(i)));
    // A diff cut short to keep its size bounded rebuilds only what it kept.
    if (!analysis.diff().isCut()) {
        if (rebuilt != expected)
            fail("hunks do not rebuild the new page");
        if (added != analysis.linesAdded() || removed != analysis.linesRemoved())
            fail("counts wrong");
    }
    for (const SuspiciousChange& change : analysis.suspiciousChanges()) {
        if (change.line < 1 || change.line > newLines.count())
            fail("suspicious line outside the page");
    }

    // The same pages read in slices, as a large page is: cut at nearly every
    // tag, each slice opening again what the one before left open.
    const QUrl site(QStringLiteral("http://www.example.com/a/"));
    const HtmlSlices beforeSlices(oldLines.utf8(), 7, 0);
    const HtmlSlices afterSlices(newLines.utf8(), 7, 0);
    for (const SuspiciousChange& change : SuspiciousChangeFinder::compare(
             SuspiciousChangeFinder::read(beforeSlices, site),
             SuspiciousChangeFinder::read(afterSlices, site), newLines, site)) {
        if (change.line < 1 || change.line > newLines.count())
            fail("suspicious line outside the page, read in slices");
    }
    const IgnoredLines parts =
        IgnoredLines::apply(newLines, {IgnoreRule::part(QStringLiteral("div a"))}, &afterSlices);
    for (qsizetype i = 0; i < newLines.count(); ++i) {
        if (parts.ruleAt(i) < -1 || parts.ruleAt(i) > 0)
            fail("a line ignored by a rule that is not there");
    }
    return 0;
}
