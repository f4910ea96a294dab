#include "TextBench.h"

#include "BenchClock.h"
#include "BenchPages.h"
#include "ResultTable.h"
#include "Samples.h"

#include "fetch/PageDecoder.h"

#include <cstdio>
#include <cstring>
#include <functional>

namespace {

constexpr qint64 kPageBytes = 10 * 1024 * 1024;
constexpr int kRepetitions = 21;

// Results go here so that the compiler cannot drop the work that made them.
volatile qint64 g_sink = 0;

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
    const QString page = PageDecoder::decode(bytes, BenchPages::contentType());
    const QString baseline = PageDecoder::decode(otherBytes, BenchPages::contentType());
    const QString keyword = BenchPages::keyword();
    const QByteArray keywordBytes = keyword.toUtf8();

    Samples search;
    Samples searchRef;
    Samples compare;
    Samples compareRef;
    Samples decode;
    for (int i = 0; i < kRepetitions; ++i) {
        decode.add(timedMs(
            [&] { return qint64(PageDecoder::decode(bytes, BenchPages::contentType()).size()); }));
        search.add(timedMs([&] {
            return qint64(!page.isEmpty() && (keyword.isEmpty() || page.contains(keyword)));
        }));
        searchRef.add(timedMs([&] {
            return qint64(memmem(bytes.constData(), size_t(bytes.size()), keywordBytes.constData(),
                                 size_t(keywordBytes.size())) != nullptr);
        }));
        compare.add(timedMs([&] { return qint64(baseline != page); }));
        compareRef.add(timedMs([&] {
            return qint64(
                bytes.size() != otherBytes.size() ||
                std::memcmp(bytes.constData(), otherBytes.constData(), size_t(bytes.size())) != 0);
        }));
    }
    if (!page.contains(keyword) || baseline != page)
        std::fprintf(stderr, "    warning: the page does not hold its keyword\n");

    const double searchRatio = search.median() / searchRef.median();
    const double compareRatio = compare.median() / compareRef.median();
    table.add({QStringLiteral("3a. Text work: keyword search (QString::contains), 10 MiB page, "
                              "median of %1")
                   .arg(kRepetitions),
               QStringLiteral("%1 ms").arg(search.median(), 0, 'f', 2),
               QStringLiteral("%1 ms (memmem on the bytes)").arg(searchRef.median(), 0, 'f', 2),
               QString::number(searchRatio, 'f', 2), QStringLiteral("≤ 3"), searchRatio <= 3});
    table.add({QStringLiteral("3b. Text work: baseline comparison (QString ==), 10 MiB page, "
                              "median of %1")
                   .arg(kRepetitions),
               QStringLiteral("%1 ms").arg(compare.median(), 0, 'f', 2),
               QStringLiteral("%1 ms (memcmp on the bytes)").arg(compareRef.median(), 0, 'f', 2),
               QString::number(compareRatio, 'f', 2), QStringLiteral("≤ 3"), compareRatio <= 3});
    table.note(QStringLiteral("3: the page is %1 bytes of UTF-8 (%2 UTF-16 code units once "
                              "decoded); the keyword \"%3\" lies %4 bytes before its end. "
                              "Decoding the page to text, which the fetch does before the check "
                              "sees it, takes %5 ms.")
                   .arg(bytes.size())
                   .arg(page.size())
                   .arg(keyword)
                   .arg(bytes.size() - bytes.indexOf(keywordBytes))
                   .arg(decode.median(), 0, 'f', 1));
}
