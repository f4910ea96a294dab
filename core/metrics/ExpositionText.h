#pragma once

#include <QByteArray>
#include <QString>

// The pieces of Prometheus's text exposition format that carry outside text:
// label values and numbers. Text is written as UTF-8.
class ExpositionText
{
public:
    // A label value between its quotes: backslash, double quote and line
    // feed escaped, everything else (Chinese too) as UTF-8.
    static QByteArray labelValue(const QString& value);
    // The shortest decimal that reads back as `value`; NaN and the
    // infinities as the format spells them.
    static QByteArray number(double value);
};
