#pragma once

#include "sites/SiteFile.h"

#include <QString>

// The cause of a failed file operation as the operator reads it: in Chinese first, the
// system's own text after it in parentheses, e.g. "没有写入权限（Permission denied）".
class OsErrorText
{
public:
    enum class Access
    {
        Read,
        Write
    };

    static QString describe(SiteFile::ErrorKind kind, const QString& systemText,
                            Access access = Access::Write);
};
