#include "Icons.h"

#include "SvgIconEngine.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

static void loadAssets()
{
    // The pictures live in the gui library, a static one: register them once.
    static const bool done = [] {
        Q_INIT_RESOURCE(assets);
        return true;
    }();
    Q_UNUSED(done);
}

Icons::Icons(QObject* parent) : QObject(parent)
{
    loadAssets();
    setObjectName(QStringLiteral("ImageList1"));
    for (const QString& key : keys())
        m_icons.insert(key, QIcon(new SvgIconEngine(key)));
}

QStringList Icons::keys()
{
    return {QStringLiteral("help"), QStringLiteral("gy"),    QStringLiteral("exit"),
            QStringLiteral("play"), QStringLiteral("mm"),    QStringLiteral("stop"),
            QStringLiteral("add"),  QStringLiteral("zc"),    QStringLiteral("del"),
            QStringLiteral("edit"), QStringLiteral("stop2"), QStringLiteral("email"),
            QStringLiteral("photo")};
}

QIcon Icons::icon(const QString& key) const
{
    return m_icons.value(key);
}

QPixmap Icons::pixmap(const QString& name, int size)
{
    loadAssets();
    QSvgRenderer renderer(QStringLiteral(":/icons/%1.svg").arg(name));
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    if (renderer.isValid()) {
        QPainter painter(&pm);
        renderer.render(&painter);
    }
    return pm;
}

QIcon Icons::appIcon()
{
    loadAssets();
    return QIcon(new SvgIconEngine(QStringLiteral("app")));
}

QIcon Icons::overflowIcon(bool vertical)
{
    loadAssets();
    return QIcon(
        new SvgIconEngine(vertical ? QStringLiteral("overflow-v") : QStringLiteral("overflow-h")));
}
