/*
 * Maps the check mode settings to and from two ini keys, clamping the parallel count to the same
 * bounds both ways, so that a written count reads back unchanged.
 */
#include "monitor/CheckModeFile.h"

#include "IniFile.h"

#include <QSettings>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
const QString kModeKey = u"Monitor/checkMode"_s;
const QString kParallelKey = u"Monitor/parallelChecks"_s;
const QString kSequential = u"sequential"_s;
const QString kParallel = u"parallel"_s;
} // namespace

CheckModeSettings CheckModeFile::read(const QString& iniPath)
{
    const QSettings file(iniPath, QSettings::IniFormat);
    CheckModeSettings settings;
    // Hand-typed spacing and letter case are forgiven; a missing key or any word but "parallel"
    // gives Sequential.
    const QString mode = file.value(kModeKey).toString().trimmed().toLower();
    settings.mode = mode == kParallel ? CheckMode::Parallel : CheckMode::Sequential;
    bool ok = false;
    // 100 becomes 64 and 1 becomes 2, but a number too large for an int, such as 99999999999,
    // clears ok and gives 16, not 64.
    const int parallel = file.value(kParallelKey).toString().trimmed().toInt(&ok);
    settings.parallelChecks = ok ? std::clamp(parallel, CheckModeSettings::kMinParallelChecks,
                                              CheckModeSettings::kMaxParallelChecks)
                                 : CheckModeSettings::kDefaultParallelChecks;
    return settings;
}

Result<void> CheckModeFile::write(const QString& iniPath, const CheckModeSettings& settings)
{
    // The struct enforces no range itself, so a count of 0 is stored as 2.
    const int parallel = std::clamp(settings.parallelChecks, CheckModeSettings::kMinParallelChecks,
                                    CheckModeSettings::kMaxParallelChecks);
    const QString mode = settings.mode == CheckMode::Parallel ? kParallel : kSequential;
    return IniFile::update(iniPath, [mode, parallel](QSettings& file) {
        file.setValue(kModeKey, mode);
        file.setValue(kParallelKey, parallel);
    });
}
