#pragma once

class QCoreApplication;

// The texts Qt draws itself (the message box's button, the text boxes' context menu) in
// Simplified Chinese, as the rest of the program is, whatever the user's locale.
class QtTranslations
{
public:
    // Installs Qt's own Chinese catalogue on `app`; false where the system has none.
    static bool install(QCoreApplication* app);
};
