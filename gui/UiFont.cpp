/*
 * Builds a QFont whose families are tried in the listed order, so the first one installed gives
 * the face.
 */
#include "UiFont.h"

#include <QStringList>

QFont UiFont::songTi(double points, bool underline)
{
    QFont font;
    font.setFamilies(QStringList{QStringLiteral("宋体"), QStringLiteral("SimSun"),
                                 QStringLiteral("WenQuanYi Micro Hei"),
                                 QStringLiteral("Noto Sans CJK SC")});
    font.setPointSizeF(points);
    font.setUnderline(underline);
    return font;
}
