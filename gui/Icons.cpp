/*
 * Looks pictures up by name in the build-time table and hands them out as pixmaps or as icons. The
 * icons made here are given only a picture name, through PictureIconEngine; pixmap() is where a
 * drawing is chosen for a size and scaled if none fits. Names without a drawing gather in one
 * process-wide list, which pixmap() fills and missingAsked() reports.
 */
#include "Icons.h"

#include "IconPixels.h"
#include "PictureIconEngine.h"

#include <QImage>
#include <QPixmap>

namespace {
QStringList& missing()
{
    static QStringList names;
    return names;
}
} // namespace

bool Icons::has(const QString& name)
{
    for (int i = 0; i < IconPixels::kCount; ++i) {
        if (name == QLatin1String(IconPixels::kPictures[i].name))
            return true;
    }
    return false;
}

QStringList Icons::missingAsked()
{
    return missing();
}

Icons::Icons(QObject* parent) : QObject(parent)
{
    setObjectName(QStringLiteral("ImageList1"));
    for (const QString& key : keys())
        m_icons.insert(key, QIcon(new PictureIconEngine(key)));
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

// One name may appear in the table at several sizes. With drawings of 16, 32 and 48, a request for
// 24 settles on 32 and scales it down, while 64 climbs to 48 and scales it up.
QPixmap Icons::pixmap(const QString& name, int size)
{
    const IconPixels::Picture* best = nullptr;
    for (int i = 0; i < IconPixels::kCount; ++i) {
        const IconPixels::Picture& p = IconPixels::kPictures[i];
        if (name != QLatin1String(p.name))
            continue;
        // The smallest drawing at least as large, else the largest.
        const bool better = !best || (best->size < size ? p.size > best->size
                                                        : p.size >= size && p.size < best->size);
        if (better)
            best = &p;
    }
    if (!best && !missing().contains(name))
        missing().append(name);
    // A size of zero or less still gives a 1 x 1 transparent pixmap, so the caller does not get a
    // null one.
    if (!best || size <= 0) {
        QPixmap empty(qMax(size, 1), qMax(size, 1));
        empty.fill(Qt::transparent);
        return empty;
    }
    // QImage wraps the table's memory without copying it, which works because the table is static.
    // A row takes 4 bytes a pixel: 128 for a 32-pixel picture.
    const QImage drawn(reinterpret_cast<const uchar*>(best->pixels), best->size, best->size,
                       best->size * 4, QImage::Format_ARGB32_Premultiplied);
    if (best->size == size)
        return QPixmap::fromImage(drawn);
    return QPixmap::fromImage(
        drawn.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

QIcon Icons::appIcon()
{
    return QIcon(new PictureIconEngine(QStringLiteral("app")));
}

QIcon Icons::overflowIcon(bool vertical)
{
    return QIcon(new PictureIconEngine(vertical ? QStringLiteral("overflow-v")
                                                : QStringLiteral("overflow-h")));
}
