#pragma once

class QWidget;

// Installs the real message box as the program's message handler.
class QtMessageBox
{
public:
    static void install();
};
