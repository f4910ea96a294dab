/*
 * Scales twips by a screen's horizontal logical DPI, for heights as well as widths: 4545 twips at
 * 96 dpi give 4545 * 96 / 1440 = 303 pixels.
 */
#include "Twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

int Twips::toPixels(const QWidget* widget, int twips)
{
    const QScreen* s = widget ? widget->screen() : QGuiApplication::primaryScreen();
    const double dpi = s ? s->logicalDotsPerInchX() : 96.0;
    return qRound(twips * dpi / 1440.0);
}

void Twips::place(QWidget* widget, const char* name, int left, int top, int width, int height)
{
    widget->setObjectName(QString::fromUtf8(name));
    // All four numbers use the window's screen, so the children of one window share a scale.
    const QWidget* ref = widget->window();
    widget->setGeometry(toPixels(ref, left), toPixels(ref, top), toPixels(ref, width),
                        toPixels(ref, height));
}
