#pragma once

#include "Result.h"
#include "monitor/CheckMode.h"

#include <QString>

// The way of checking as duvidar.ini keeps it, in [Monitor]: `checkMode`
// ("sequential", the default, or "parallel") and `parallelChecks` (2 to 64).
// A value written by hand out of range is brought into it; one that cannot
// be read is the default.
class CheckModeFile
{
public:
    static CheckModeSettings read(const QString& iniPath);
    // Written whole or not at all: the file keeps its old text on failure.
    static Result<void> write(const QString& iniPath, const CheckModeSettings& settings);
};
