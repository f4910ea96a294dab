#pragma once

#include "monitor/MonitorState.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class Icons;
class QAction;
class QToolBar;
class QWidget;

// The main window's toolbar ("Toolbar1") with its fixed items, each told
// apart by its key, and what each key does. The items and their order are
// the table in MainToolbar.cpp; a key's command is given once by whoever
// owns it (onClick) and run by click(), which the buttons call.
class MainToolbar : public QObject
{
    Q_OBJECT
public:
    using Command = std::function<void()>;

    MainToolbar(Icons* icons, QWidget* window);

    QToolBar* bar() const { return m_bar; }
    // Item by index, 1 for the leftmost; separators count.
    QAction* button(int index) const;
    QAction* buttonByKey(const QString& key) const;

    // What `key` does; `beforeEach` runs first for every key.
    void onClick(const QString& key, Command command);
    void setBeforeEach(Command command) { m_beforeEach = std::move(command); }
    void click(const QString& key);

    // The start button's look: disabled while a start's first pass runs,
    // "结束监控" while on, and "开始监控" once monitoring has been on.
    void showMonitorState(MonitorState state);
    void setTamperEnabled(bool enabled);

private:
    void setButtonLook(const QString& key, const QString& image, const QString& caption);

    Icons* m_icons;
    QToolBar* m_bar;
    QList<QAction*> m_buttons;
    QHash<QString, Command> m_commands;
    Command m_beforeEach;
    bool m_wasOn = false;
};
