#pragma once

#include <QObject>
#include <QString>

class MonitorSession;
class QLabel;
class QProgressBar;
class QStatusBar;
class QWidget;

// The main window's status bar ("StatusBar1") with its two panels ("js",
// "js1") and the progress bar ("ProgressBar1") lying over them: the passing
// messages, the notice that stays, and the pass's progress, which gives way
// to a message too long to share the bar with it. A click on a panel or on
// the progress bar opens the guide.
class MainStatusBar : public QObject
{
    Q_OBJECT
public:
    MainStatusBar(MonitorSession* session, QWidget* window);

    QStatusBar* bar() const { return m_statusBar; }

    // A line for the operator, until the next one.
    void showStatus(const QString& text);
    QString statusText() const;
    // A notice that stays in the right panel (its whole text in the tip)
    // until replaced; an empty text gives the panel back its own words.
    void showNotice(const QString& text);
    QString noticeText() const;
    // A failing alert channel as a notice, until it gets a message through
    // (empty: the notice goes, unless another has replaced it).
    void showAlertFailure(const QString& text);

    // "显示 M / N 个网站" in place of the first panel while a filter is on;
    // an empty text gives the panel back.
    void showFilterCount(const QString& text);
    QString filterCountText() const;

    // Along the window's bottom edge, the progress bar where it has room.
    void layout();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyProgress();

    MonitorSession* m_session;
    QWidget* m_window;
    QStatusBar* m_statusBar;
    QLabel* m_supportPanel = nullptr;
    QLabel* m_noticePanel = nullptr;
    QLabel* m_filterPanel = nullptr;
    QProgressBar* m_progressBar = nullptr;
    // Whether the message leaves the progress bar room to show.
    bool m_progressRoom = true;
    QString m_alertNotice; // the notice of a failing alert channel, while shown
};
