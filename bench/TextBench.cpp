/*
 * Times the two text operations a check needs, keyword search and comparison with a baseline, on a
 * large page and sets each against a plain byte scan of the same data. Each repetition builds
 * fresh pages, times every operation once and then checks the answers, so a fast but wrong result
 * cannot meet a goal. The median of each operation goes into the ratios, and the timings of
 * validation and of work on decoded text go into a note that puts the ratios in context.
 */
#include "TextBench.h"

#include "BenchClock.h"
#include "BenchPages.h"
#include "ResultTable.h"
#include "Samples.h"

#include "fetch/Page.h"
#include "fetch/PageDecoder.h"

#include <cstdio>
#include <cstring>
#include <functional>

namespace {

constexpr qint64 kPageBytes = 10 * 1024 * 1024;
// An odd count, so the median is a real reading, the eleventh of the sorted 21.
constexpr int kRepetitions = 21;

// Results go here so that the compiler cannot drop the work that made them.
volatile qint64 g_sink = 0;

// Runs the work once and returns its wall time in milliseconds. The work has to return a number
// that depends on its result, since that number is what gets stored in g_sink.
double timedMs(const std::function<qint64()>& work)
{
    const qint64 t0 = BenchClock::wallNs();
    g_sink = g_sink + work();
    return double(BenchClock::wallNs() - t0) / 1e6;
}

} // namespace

void TextBench::run(ResultTable& table)
{
    std::fprintf(stderr, "[3] text work on a 10 MiB page\n");
    const QByteArray bytes = BenchPages::make(kPageBytes, 3);
    // Two separate copies of everything, as a baseline and a fresh page are.
    const QByteArray otherBytes(bytes.constData(), bytes.size());
    const QByteArray contentType = BenchPages::contentType();
    // Both texts are decoded before the loop, so the searches and comparisons on them below carry
    // no decoding time.
    const QString text = PageDecoder::decode(bytes, contentType);
    const QString otherText = PageDecoder::decode(otherBytes, contentType);
    const QString keyword = BenchPages::keyword();
    const QByteArray keywordBytes = keyword.toUtf8();

    Samples search;
    Samples validity;
    Samples searchRef;
    Samples compare;
    Samples compareRef;
    Samples decode;
    Samples textSearch;
    Samples textCompare;
    bool allOk = true;
    for (int i = 0; i < kRepetitions; ++i) {
        decode.add(timedMs([&] { return qint64(PageDecoder::decode(bytes, contentType).size()); }));
        // Fresh pages, as every check has: nothing is known about their bytes yet.
        const Page page = Page::fromBody(bytes, contentType);
        const Page baseline = Page::fromBody(otherBytes, contentType);
        // Has to be the first question put to this page: the figure is meant to include the
        // validation of its bytes, which a page already asked might not repeat.
        search.add(timedMs([&] { return qint64(page.containsText(keyword)); }));
        validity.add(timedMs([&] { return qint64(PageDecoder::isValidUtf8(bytes)); }));
        // The reference is a bare scan for the keyword's UTF-8 bytes, with no validation and no
        // decoding.
        searchRef.add(timedMs([&] {
            return qint64(memmem(bytes.constData(), size_t(bytes.size()), keywordBytes.constData(),
                                 size_t(keywordBytes.size())) != nullptr);
        }));
        compare.add(timedMs([&] { return qint64(baseline.sameText(page)); }));
        compareRef.add(timedMs([&] {
            // The sizes are compared first, so memcmp never reads past the end of the shorter
            // array.
            return qint64(
                bytes.size() != otherBytes.size() ||
                std::memcmp(bytes.constData(), otherBytes.constData(), size_t(bytes.size())) != 0);
        }));
        textSearch.add(timedMs([&] { return qint64(text.contains(keyword)); }));
        // The two strings were decoded separately and share no buffer, so equality has to be found
        // by comparing their characters.
        textCompare.add(timedMs([&] { return qint64(otherText != text); }));
        // Untimed. One wrong answer in any repetition clears allOk for good, and both rows are
        // then marked as not met.
        allOk =
            allOk && page.containsText(keyword) &&
            Page::fromBody(otherBytes, contentType).sameText(Page::fromBody(bytes, contentType));
    }
    if (!allOk || !text.contains(keyword) || otherText != text)
        std::fprintf(stderr, "    warning: the page does not hold its keyword\n");

    // Ratios of medians, not medians of ratios: 4.2 ms against 1.5 ms gives 2.80 and meets the
    // goal of 3.
    const double searchRatio = search.median() / searchRef.median();
    const double compareRatio = compare.median() / compareRef.median();
    table.add({QStringLiteral("3a. Text work: keyword search (Page::containsText on a fresh "
                              "page), 10 MiB page, median of %1")
                   .arg(kRepetitions),
               QStringLiteral("%1 ms").arg(search.median(), 0, 'f', 2),
               QStringLiteral("%1 ms (memmem on the bytes)").arg(searchRef.median(), 0, 'f', 2),
               QString::number(searchRatio, 'f', 2), QStringLiteral("≤ 3"),
               searchRatio <= 3 && allOk});
    table.add({QStringLiteral("3b. Text work: baseline comparison (Page::sameText of fresh "
                              "pages), 10 MiB page, median of %1")
                   .arg(kRepetitions),
               QStringLiteral("%1 ms").arg(compare.median(), 0, 'f', 2),
               QStringLiteral("%1 ms (memcmp on the bytes)").arg(compareRef.median(), 0, 'f', 2),
               QString::number(compareRatio, 'f', 2), QStringLiteral("≤ 3"),
               compareRatio <= 3 && allOk});
    table.note(QStringLiteral("3: the page is %1 bytes of UTF-8 (%2 UTF-16 code units once "
                              "decoded); the keyword \"%3\" lies %4 bytes before its end. The "
                              "search on a fresh page includes checking that its bytes are valid "
                              "UTF-8 (%5 ms); a page found equal to its baseline takes the "
                              "baseline's answer for the same keyword. The same work on decoded "
                              "text: decoding %6 ms, QString::contains %7 ms, QString == %8 ms.")
                   .arg(bytes.size())
                   .arg(text.size())
                   .arg(keyword)
                   .arg(bytes.size() - bytes.indexOf(keywordBytes))
                   .arg(validity.median(), 0, 'f', 2)
                   .arg(decode.median(), 0, 'f', 1)
                   .arg(textSearch.median(), 0, 'f', 2)
                   .arg(textCompare.median(), 0, 'f', 2));
}
