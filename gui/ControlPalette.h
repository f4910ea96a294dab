#pragma once

#include <QPalette>

// The main window's red text is its own; the controls on it keep the
// system's colours.
class ControlPalette
{
public:
    static QPalette system();
};
