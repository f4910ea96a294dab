/*
 * Builds the toolbar from a fixed table and sends its clicks through one place. A triggered button
 * calls click() with its key, which runs the common first step and then the command stored for
 * that key. Commands are registered after construction, so a key may have none yet. The table's
 * order is also the order of m_buttons, on which lookup by index rests.
 */
#include "MainToolbar.h"

#include "ControlPalette.h"
#include "Icons.h"
#include "UiFont.h"

#include <QAction>
#include <QToolBar>
#include <QWidget>

namespace {
// One row of the table below. A separator uses its key alone; for a button, `image` is the name
// under which Icons is asked for the picture.
struct ButtonSpec
{
    const char* key;
    const char* caption;
    const char* toolTip;
    const char* image;
    bool separator;
};

// The toolbar's items in index order; two buttons are addressed by index elsewhere.
const ButtonSpec kButtons[] = {
    {"x1", "", "", "", true},
    {"ks", "开始监测", "监控和停止监测反复键", "play", false},
    {"x", "", "", "", true},
    {"gm", "挂马监测", "开始监测和停止监测反复键", "mm", false},
    {"email", "邮件报警", "反复键，当网站故障，通过电子邮件报警", "email", false},
    {"photo", "电话报警", "反复键，当网站故障，通过电话报警", "photo", false},
    {"add", "增加网站", "增加监测网站", "add", false},
    {"edit", "编辑网站", "编辑网站", "edit", false},
    {"del", "删除网站", "删除网站", "del", false},
    {"help", "在线帮助", "将打开官方网站最新软件使用说明及升级信息", "help", false},
    {"me", "关于我们", "本软件版权，版本等说明及联系方式", "gy", false},
    {"exit", "退出程序", "点击退出程序", "exit", false},
};
} // namespace

MainToolbar::MainToolbar(Icons* icons, QWidget* window)
    : QObject(window), m_icons(icons), m_bar(new QToolBar(window))
{
    m_bar->setObjectName(QStringLiteral("Toolbar1"));
    m_bar->setMovable(false);
    m_bar->setFloatable(false);
    m_bar->setIconSize(QSize(32, 32));
    m_bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_bar->setFont(UiFont::songTi(9));
    m_bar->setPalette(ControlPalette::system());
    // Pictures and captions have to fit the bar's fixed height.
    m_bar->setStyleSheet(QStringLiteral("QToolBar { padding: 0px; spacing: 1px; }"
                                        "QToolButton { padding: 0px 2px; margin: 0px; }"));
    for (const ButtonSpec& spec : kButtons) {
        auto* action = new QAction(window);
        // buttonByKey() finds the item by this object name, so keys have to be unique in the
        // table.
        action->setObjectName(QString::fromUtf8(spec.key));
        action->setProperty("key", QString::fromUtf8(spec.key));
        if (spec.separator) {
            action->setSeparator(true);
        } else {
            action->setText(QString::fromUtf8(spec.caption));
            action->setToolTip(QString::fromUtf8(spec.toolTip));
            action->setProperty("image", QString::fromUtf8(spec.image));
            action->setIcon(m_icons->icon(QString::fromUtf8(spec.image)));
            // The key is copied into the lambda, which outlives this pass of the loop.
            const QString key = QString::fromUtf8(spec.key);
            connect(action, &QAction::triggered, this, [this, key] { click(key); });
        }
        m_bar->addAction(action);
        // Separators go in too, otherwise the indices of button() would shift.
        m_buttons.append(action);
    }
}

QAction* MainToolbar::button(int index) const
{
    // Index 1 is the separator "x1" and 2 the start button; with twelve items, 0 and 13 both give
    // null.
    if (index < 1 || index > m_buttons.size())
        return nullptr;
    return m_buttons.at(index - 1);
}

QAction* MainToolbar::buttonByKey(const QString& key) const
{
    for (QAction* a : m_buttons) {
        if (a->objectName() == key)
            return a;
    }
    return nullptr;
}

void MainToolbar::onClick(const QString& key, Command command)
{
    // A second command for the same key replaces the first.
    m_commands.insert(key, std::move(command));
}

void MainToolbar::click(const QString& key)
{
    // Runs before the lookup, so it also happens for a key without a command.
    if (m_beforeEach)
        m_beforeEach();
    const auto found = m_commands.constFind(key);
    // The second test catches an empty std::function, which would throw when called.
    if (found != m_commands.cend() && *found)
        (*found)();
}

void MainToolbar::setButtonLook(const QString& key, const QString& image, const QString& caption)
{
    // The key has to be that of an item in the table: the action is used without a null test.
    QAction* action = buttonByKey(key);
    action->setText(caption);
    action->setProperty("image", image);
    action->setIcon(m_icons->icon(image));
}

void MainToolbar::showMonitorState(MonitorState state)
{
    const QString key = QStringLiteral("ks");
    switch (state) {
    case MonitorState::Starting:
        // The first pass of a start runs with the button disabled.
        buttonByKey(key)->setEnabled(false);
        return;
    case MonitorState::On:
        m_wasOn = true;
        // Undoes the disabling done in Starting.
        buttonByKey(key)->setEnabled(true);
        setButtonLook(key, QStringLiteral("stop2"), QStringLiteral("结束监控"));
        return;
    case MonitorState::Off:
        buttonByKey(key)->setEnabled(true);
        // Before monitoring has first been on, the caption from the table, 开始监测, stays; after that
        // the button switches between 结束监控 and 开始监控.
        if (m_wasOn)
            setButtonLook(key, QStringLiteral("play"), QStringLiteral("开始监控"));
        return;
    }
}

void MainToolbar::setTamperEnabled(bool enabled)
{
    buttonByKey(QStringLiteral("gm"))->setEnabled(enabled);
}
