#pragma once

#include <QRect>

class QWidget;

// Positions and sizes of the windows are given in twips (1/1440 inch); 15
// twips are one pixel at 96 dpi. Converted at the widget's screen's logical DPI.
class Twips
{
public:
    static int toPixels(const QWidget* widget, int twips);
    // Places `widget` at (left, top, width, height) twips and names it.
    static void place(QWidget* widget, const char* name, int left, int top, int width, int height);
};
