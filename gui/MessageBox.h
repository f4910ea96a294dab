#pragma once

#include <QString>
#include <functional>

// Every message of the program goes through here: one text, an OK button, no
// icon, the program's title as caption. The caller waits until it is closed.
// The window layer installs the real box; tests install an observer that
// records the text and answers at once.
class MessageBox
{
public:
    using Handler = std::function<void(const QString& text)>;

    static constexpr const char* kTitle = "Duvidar";

    static void show(const QString& text);
    // Returns the previous handler.
    static Handler setHandler(Handler handler);

private:
    static Handler& handler();
};
