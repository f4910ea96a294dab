#pragma once

#include <QMargins>
#include <QRect>

class QWidget;

// Keeps a window wholly on the screen's available area: the place it was
// given stays where it fits; otherwise the window moves in, and shrinks when
// it is larger than the area. Works on the frame, since the frame is what the
// operator sees: a window the desktop has not framed yet (before it is
// shown, or just after) is given room for the frame it will get.
class ScreenFit
{
public:
    // The frame rectangle moved (and shrunk) into `area`.
    static QRect fitted(const QRect& frame, const QRect& area);
    // The inner area `client` moved (and shrunk) so that, with its frame
    // `margins` around it, it lies wholly in `area`.
    static QRect fittedClient(const QRect& client, const QMargins& margins, const QRect& area);
    // Applies fittedClient() to `window` on the screen it lies on (or the
    // primary one), with its own frame once it has one and `expectedFrame`
    // (another framed window's, say) while it has none.
    static void apply(QWidget* window, const QMargins& expectedFrame = {});
    // The frame's width on each side of `window`'s inner area; none while
    // the desktop has not framed it.
    static QMargins frameMargins(const QWidget* window);
};
