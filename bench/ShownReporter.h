#pragma once

#include <QObject>
#include <functional>

class QWidget;

// Tells when a top-level window has been shown: once its first paint is over
// (control is back in the event loop after the paint event) it prints
// "shown <CLOCK_MONOTONIC ns>" and "maxrss <KiB>" on standard output and runs
// the follow-up, if any. Both child programs use it, so they are timed alike.
class ShownReporter : public QObject
{
    Q_OBJECT
public:
    using FollowUp = std::function<void()>;

    ShownReporter(QWidget* window, FollowUp followUp);

    // Prints one "key value" line on standard output at once.
    static void report(const char* key, qint64 value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void painted();

    QWidget* m_window;
    FollowUp m_followUp;
    bool m_seen = false;
};
