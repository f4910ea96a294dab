#pragma once

#include <QRect>

class QWidget;

// Keeps a window wholly on the screen's available area: the place it was
// given stays where it fits; otherwise the window moves in, and shrinks when
// it is larger than the area. Works on the frame, since the frame is what the
// operator sees.
class ScreenFit
{
public:
    // The frame rectangle moved (and shrunk) into `area`.
    static QRect fitted(const QRect& frame, const QRect& area);
    // Applies fitted() to `window` on the screen it lies on (or the primary one).
    static void apply(QWidget* window);
};
