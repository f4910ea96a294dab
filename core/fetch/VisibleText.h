#pragma once

#include <QString>

// The text a browser shows of a page, as an operator who copies from it gets
// it: entities decoded, tags removed, the content of script, style, noscript
// and template left out, blocks set apart by a space and every run of white
// space (no-break spaces too) one space.
class VisibleText
{
public:
    static QString of(const QString& html);
    // Runs of white space, no-break spaces included, as one space; trimmed.
    static QString collapseSpaces(const QString& text);
};
