#pragma once

class QWidget;

// Where a secondary window opens: at a place in twips from the main window's
// outer top-left corner, fitted to the screen, raised, and closed by Esc.
class TwipsPlacement
{
public:
    static void place(const QWidget* main, QWidget* window, int topTwips, int leftTwips);
};
