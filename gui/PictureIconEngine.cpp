/*
 * Draws a named picture on demand and keeps each result for reuse. Painting goes through pixmap(),
 * which returns a cached drawing, draws the normal one, or derives another mode from it.
 */
#include "PictureIconEngine.h"

#include "Icons.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

PictureIconEngine::PictureIconEngine(QString name) : m_name(std::move(name)) {}

void PictureIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
                              QIcon::State state)
{
    painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
}

QPixmap PictureIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state)
{
    // State is left out because it doesn't alter the drawing: On and Off share an entry. Normal at
    // 24 by 16 gives "24x16/0".
    const QString cacheKey =
        QStringLiteral("%1x%2/%3").arg(size.width()).arg(size.height()).arg(int(mode));
    const auto found = m_drawn.constFind(cacheKey);
    if (found != m_drawn.constEnd())
        return *found;
    QPixmap drawn;
    if (mode == QIcon::Normal) {
        drawn = drawNormal(size);
    } else {
        // Recurses once at most, since Normal takes the other branch, and leaves the normal
        // drawing cached too.
        drawn = pixmap(size, QIcon::Normal, state);
        // Greyed out and the like, as the style makes them of any icon.
        if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
            // Without a QApplication there is no widget style to ask, so the normal drawing
            // serves.
            QStyleOption option;
            option.palette = QApplication::palette();
            const QPixmap styled = QApplication::style()->generatedIconPixmap(mode, drawn, &option);
            if (!styled.isNull())
                drawn = styled;
        }
    }
    m_drawn.insert(cacheKey, drawn);
    return drawn;
}

QPixmap PictureIconEngine::drawNormal(const QSize& size) const
{
    // Our pictures are square: drawn at the largest square that fits, centred.
    const int side = qMax(1, qMin(size.width(), size.height()));
    const QPixmap square = Icons::pixmap(m_name, side);
    if (side == size.width() && side == size.height())
        return square;
    QPixmap framed(size);
    // A new pixmap's contents are undefined, so the margins must be cleared.
    framed.fill(Qt::transparent);
    QPainter painter(&framed);
    // At 24 by 16, side is 16 and the square lands at x 4, y 0.
    painter.drawPixmap((size.width() - side) / 2, (size.height() - side) / 2, square);
    return framed;
}

QIconEngine* PictureIconEngine::clone() const
{
    // The copy takes the cached drawings along; the caller owns it.
    return new PictureIconEngine(*this);
}

QString PictureIconEngine::key() const
{
    return QStringLiteral("DuvidarPicture");
}
