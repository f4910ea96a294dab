/*
 * Looks for the guide at fixed places relative to the program's folder and opens it; openOrGuide()
 * falls back on it when given no address. A missing guide travels as an empty path, then as an
 * empty QUrl, and ends in open() doing nothing.
 */
#include "UserGuide.h"

#include "LinkOpener.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QStringList UserGuide::candidates(const QString& programFolder)
{
    const QDir dir(programFolder);
    // These are only paths put together; find() tests them, and their order decides which copy
    // wins.
    return {
        dir.filePath(QStringLiteral("guide/index.html")),
        dir.filePath(QStringLiteral("../share/duvidar/guide/index.html")),
        // Test programs live two folders below the build tree's top.
        dir.filePath(QStringLiteral("../../guide/index.html")),
    };
}

QString UserGuide::find(const QString& programFolder)
{
    for (const QString& path : candidates(programFolder)) {
        // The canonical path has its ".." parts and symbolic links resolved.
        if (QFileInfo(path).isFile())
            return QFileInfo(path).canonicalFilePath();
    }
    return {};
}

QUrl UserGuide::url()
{
    const QString path = find(QCoreApplication::applicationDirPath());
    return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
}

void UserGuide::open()
{
    const QUrl guide = url();
    if (!guide.isEmpty())
        LinkOpener::open(guide);
}

void UserGuide::openOrGuide(const QString& address)
{
    if (address.isEmpty())
        open();
    else
        LinkOpener::openWeb(address);
}
