#pragma once

#include <QHash>
#include <QIcon>
#include <QObject>
#include <QStringList>

// The image list of the main window (objectName "ImageList1"): thirteen
// 32 x 32 pictures addressed by key, plus the program's own icon and the link
// pointer. Pictures come from our SVG assets drawn at build time (IconPixels),
// so that showing them needs no SVG library, image decoder or plugin; each is
// made when first shown, at the size shown.
class Icons : public QObject
{
    Q_OBJECT
public:
    explicit Icons(QObject* parent = nullptr);

    static QStringList keys();
    QIcon icon(const QString& key) const;
    static QIcon appIcon();
    // The toolbar's overflow button, pointing right (or down).
    static QIcon overflowIcon(bool vertical);
    // `name` at `size` x `size`: as drawn at build time, or scaled from the
    // nearest larger drawing (the largest, past it); transparent if unknown.
    static QPixmap pixmap(const QString& name, int size);
    // Whether the build drew a picture called `name`.
    static bool has(const QString& name);
    // Names asked of pixmap() that have no drawing, in the order first asked: a picture
    // the windows want and the build does not make shows as an empty square.
    static QStringList missingAsked();

private:
    QHash<QString, QIcon> m_icons;
};
