#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QtMessageHandler>

// Whether the window system can be opened, told in the operator's words
// before Qt would abort with its own: a program started from a plain
// terminal, over ssh or by cron has no desktop to show its window on.
class DisplayCheck
{
public:
    static constexpr int kExitCode = 2;

    // Empty when the platform Qt will pick (QT_QPA_PLATFORM, or the default
    // X11 or Wayland) has the display it needs named in `env`; otherwise what
    // to tell the operator. A display that is named but does not answer is
    // found only when Qt opens it (see Guard).
    static QString missingDisplay(const QProcessEnvironment& env);

    // The words for a display that is named but could not be opened.
    static QString unreachableDisplay(const QProcessEnvironment& env);

    // While it lives, a fatal message (the one the platform plugin gives when
    // it cannot open the display) prints unreachableDisplay() and ends the
    // program with kExitCode instead of aborting; Qt's other messages of the
    // meantime are held and passed on when the guard ends, so that a
    // failure reads only in Chinese.
    class Guard
    {
    public:
        Guard();
        ~Guard();
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        QtMessageHandler m_previous;
    };
};
