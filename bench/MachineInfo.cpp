/*
 * Gathers the facts about a Linux machine that the figures depend on, from sysconf, /proc/cpuinfo
 * and a timed first write to each page of fresh anonymous mappings.
 */
#include "MachineInfo.h"

#include "BenchClock.h"
#include "Samples.h"

#include <QFile>

#include <sys/mman.h>
#include <unistd.h>

int MachineInfo::cores()
{
    return int(sysconf(_SC_NPROCESSORS_ONLN));
}

QString MachineInfo::cpuModel()
{
    QFile f(QStringLiteral("/proc/cpuinfo"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : f.readAll().split('\n')) {
        // The first match is enough. Where no line starts this way, the model stays empty.
        if (line.startsWith("model name"))
            return QString::fromLatin1(line.mid(line.indexOf(':') + 1).trimmed());
    }
    return {};
}

double MachineInfo::pageFaultMicros()
{
    constexpr size_t kBytes = 32 * 1024 * 1024;
    const long page = sysconf(_SC_PAGESIZE);
    Samples perPage;
    for (int round = 0; round < 5; ++round) {
        // Mapped anew each round: the kernel supplies a page at its first write, so a reused block
        // would cause no more faults.
        void* block =
            mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED)
            return 0;
        // volatile keeps the compiler from dropping writes that nobody reads.
        auto* bytes = static_cast<volatile char*>(block);
        const qint64 t0 = BenchClock::wallNs();
        for (size_t at = 0; at < kBytes; at += size_t(page))
            bytes[at] = 1;
        // With 4 KiB pages the block has 8192 of them, so 8.192 ms come to 1 µs a page.
        perPage.add(double(BenchClock::wallNs() - t0) / 1000.0 / double(kBytes / size_t(page)));
        munmap(block, kBytes);
    }
    return perPage.median();
}
