/*
 * Finds out in two stages whether a window can be opened. missingDisplay() looks only at
 * environment variables and the default Wayland socket file, so it can run before Qt starts; Guard
 * then covers the opening itself by replacing Qt's message handler. That handler is a plain
 * function, so it shares its state with Guard through the file-level variables below, which leaves
 * room for one Guard at a time.
 */
#include "DisplayCheck.h"

#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QMutex>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

const QString kNeedsDesktop = QStringLiteral(u"Duvidar 需要图形桌面才能运行：");
const QString kWhatToDo =
    QStringLiteral(u"\n请在桌面会话中启动它（远程登录时请使用远程桌面）；不需要窗口的命令"
                   u"（--help、--version、--export-history）可以直接在终端中使用。");

// A variable holding only blanks counts as not set.
bool isSet(const QProcessEnvironment& env, const QString& name)
{
    return !env.value(name).trimmed().isEmpty();
}

// Wayland's own default when WAYLAND_DISPLAY is not set.
bool hasWaylandSocket(const QProcessEnvironment& env)
{
    // The name alone is enough here; whether its socket answers shows only when Qt connects.
    if (isSet(env, QStringLiteral("WAYLAND_DISPLAY")))
        return true;
    const QString runtime = env.value(QStringLiteral("XDG_RUNTIME_DIR"));
    return !runtime.isEmpty() &&
           QFileInfo::exists(QDir(runtime).filePath(QStringLiteral("wayland-0")));
}

// Whether the platform plugin `name` has what it needs to open a window.
bool platformCanOpen(const QString& name, const QProcessEnvironment& env)
{
    if (name == QLatin1String("xcb"))
        return isSet(env, QStringLiteral("DISPLAY"));
    // The prefix also covers variants such as wayland-egl. Names arrive in lower case from
    // missingDisplay().
    if (name.startsWith(QLatin1String("wayland")))
        return hasWaylandSocket(env);
    // offscreen, minimal, vnc, eglfs, linuxfb and the like draw without a
    // desktop; anything else is for Qt to try.
    return true;
}

QString nameValue(const QProcessEnvironment& env, const QString& name)
{
    return name + u'=' + env.value(name);
}

struct HeldMessage
{
    QtMsgType type;
    QString text;
    // A copy, since the context's pointer need not outlive the logging call.
    QByteArray category;
};

// Messages may come from several threads, so held is touched only under this lock.
// guardedEnvironment needs none: it is filled before the handler is installed.
QMutex heldLock;
QList<HeldMessage> held;
QProcessEnvironment guardedEnvironment;

void holdingHandler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg) {
        const QString message = DisplayCheck::unreachableDisplay(guardedEnvironment) + u'\n';
        std::fputs(message.toLocal8Bit().constData(), stderr);
        std::fflush(stderr);
        // Ends here because Qt would abort once the handler returned. _Exit runs no destructors
        // and flushes no streams, hence the fflush; messages held so far are dropped.
        std::_Exit(DisplayCheck::kExitCode);
    }
    const QMutexLocker lock(&heldLock);
    held.append({type, text, QByteArray(context.category ? context.category : "")});
}

} // namespace

QString DisplayCheck::missingDisplay(const QProcessEnvironment& env)
{
    // The variable may list several platforms with options: "Wayland:x;xcb" becomes wayland and
    // xcb.
    const QString chosen = env.value(QStringLiteral("QT_QPA_PLATFORM")).trimmed();
    QStringList platforms;
    for (const QString& entry : chosen.split(u';', Qt::SkipEmptyParts))
        platforms.append(entry.section(u':', 0, 0).trimmed().toLower());
    if (platforms.isEmpty()) {
        // Qt's own choice: Wayland first in a Wayland session, then X11.
        platforms = {QStringLiteral("wayland"), QStringLiteral("xcb")};
    }
    QStringList unset;
    for (const QString& platform : std::as_const(platforms)) {
        // One usable platform is enough, as the list holds alternatives.
        if (platformCanOpen(platform, env))
            return {};
        // Whatever is not xcb must be a Wayland name here, since platformCanOpen() accepts all
        // others.
        const QString needed = platform == QLatin1String("xcb") ? QStringLiteral("DISPLAY")
                                                                : QStringLiteral("WAYLAND_DISPLAY");
        if (!unset.contains(needed))
            unset.append(needed);
    }
    // X11's first, as operators know it best.
    std::sort(unset.begin(), unset.end());
    // At least one name is present, because every platform that failed added its variable or found
    // it already listed.
    const QString which = unset.size() == 1
                              ? QStringLiteral(u"环境变量 %1 没有设置").arg(unset.first())
                              : QStringLiteral(u"环境变量 %1 都没有设置").arg(unset.join(u" 和 "));
    return kNeedsDesktop + QStringLiteral(u"找不到显示器（%1）。").arg(which) + kWhatToDo;
}

QString DisplayCheck::unreachableDisplay(const QProcessEnvironment& env)
{
    QStringList named;
    for (const QString& name : {QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY")}) {
        if (isSet(env, name))
            named.append(nameValue(env, name));
    }
    // With only DISPLAY=:0 set this gives （DISPLAY=:0）; with neither set the marker vanishes.
    const QString where = named.isEmpty() ? QString() : u'（' + named.join(u'，') + u'）';
    return kNeedsDesktop + QStringLiteral(u"无法连接显示器%1，或无法打开图形界面。").arg(where) +
           kWhatToDo;
}

DisplayCheck::Guard::Guard()
{
    // Must come before the handler is installed, which may need it at once.
    guardedEnvironment = QProcessEnvironment::systemEnvironment();
    m_previous = qInstallMessageHandler(holdingHandler);
}

DisplayCheck::Guard::~Guard()
{
    // Restored first, so that the replay below reaches the earlier handler and is not held again.
    qInstallMessageHandler(m_previous);
    QList<HeldMessage> messages;
    {
        const QMutexLocker lock(&heldLock);
        // Swapped out so that the lock is free while the messages are passed on.
        messages.swap(held);
    }
    for (const HeldMessage& m : std::as_const(messages)) {
        const QMessageLogContext context(nullptr, 0, nullptr, m.category.constData());
        if (m_previous)
            m_previous(m.type, context, m.text);
        else
            qt_message_output(m.type, context, m.text);
    }
}
