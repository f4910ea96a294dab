/*
 * Serves the toolbar's two overflow pictures from Icons and leaves other standard icons to
 * QProxyStyle; install() puts this style on the application.
 */
#include "ProgramStyle.h"

#include "Icons.h"

#include <QApplication>

ProgramStyle::ProgramStyle() = default;

QIcon ProgramStyle::standardIcon(StandardPixmap icon, const QStyleOption* option,
                                 const QWidget* widget) const
{
    if (icon == SP_ToolBarHorizontalExtensionButton || icon == SP_ToolBarVerticalExtensionButton)
        return Icons::overflowIcon(icon == SP_ToolBarVerticalExtensionButton);
    return QProxyStyle::standardIcon(icon, option, widget);
}

void ProgramStyle::install()
{
    // The cast keeps a second call from replacing the style; QApplication owns the new object.
    if (!qobject_cast<ProgramStyle*>(QApplication::style()))
        QApplication::setStyle(new ProgramStyle);
}
