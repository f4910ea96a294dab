#pragma once

#include <QFont>

// "宋体" at a given size; where it is not installed, a CJK face that is, so
// the Chinese texts render.
class UiFont
{
public:
    static QFont songTi(double points, bool underline = false);
};
