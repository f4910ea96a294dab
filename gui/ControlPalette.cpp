/*
 * Sets the two window colours explicitly, so that a parent's palette does not replace them.
 */
#include "ControlPalette.h"

#include <QApplication>

QPalette ControlPalette::system()
{
    QPalette pal = QApplication::palette();
    pal.setColor(QPalette::WindowText, pal.color(QPalette::WindowText));
    pal.setColor(QPalette::Window, pal.color(QPalette::Window));
    return pal;
}
