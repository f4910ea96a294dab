#pragma once

#include <QHash>
#include <QIconEngine>
#include <QPixmap>

// An icon made from one of our pictures when it is first shown, at the size it is shown at,
// instead of when the window is built: most pictures of the image list are never on show at
// start-up, and the rest need not delay the first window.
class PictureIconEngine : public QIconEngine
{
public:
    explicit PictureIconEngine(QString name);

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QIconEngine* clone() const override;
    QString key() const override;
    QString iconName() override { return m_name; }

private:
    QPixmap drawNormal(const QSize& size) const;

    QString m_name;
    QHash<QString, QPixmap> m_drawn; // by size and mode
};
