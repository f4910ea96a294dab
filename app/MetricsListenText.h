#pragma once

#include "Result.h"

#include <QString>

// Why a metrics listen address was refused, as the operator reads it on the
// command line and in the log, e.g. "端口 70000 无效".
class MetricsListenText
{
public:
    static QString describe(const Error& error);
};
