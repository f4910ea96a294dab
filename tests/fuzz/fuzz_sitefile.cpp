#include "sites/SiteFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
void fail(const char* what, const QStringList& expected, const QStringList& actual)
{
    std::fprintf(stderr, "%s\nexpected: %s\nactual:   %s\n", what,
                 expected.join(QStringLiteral("|")).toUtf8().constData(),
                 actual.join(QStringLiteral("|")).toUtf8().constData());
    std::abort();
}

QStringList read(const QByteArray& bytes)
{
    return SiteFile::parse(SiteFile::decode(bytes));
}
} // namespace

// Any file is read without crash or hang; what was read is rewritten to a file that reads back
// to the same values, and a site appended after it comes back after the sites that were read.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QStringList values = read(bytes);

    const QStringList rewritten = read(SiteFile::serialize(values));
    if (rewritten != values)
        fail("rewrite reads back differently", values, rewritten);

    const QStringList site = {QStringLiteral("甲"), QStringLiteral("u,1"), QStringLiteral("k\"1")};
    QStringList expected = values;
    while (expected.size() % 3 != 0)
        expected.append(QString());
    expected += site;
    const QStringList appended =
        read(bytes + SiteFile::continuation(bytes) + SiteFile::serialize(site));
    if (appended != expected)
        fail("append reads back differently", expected, appended);
    return 0;
}
