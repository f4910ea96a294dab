#include "TwipsPlacement.h"

#include "ScreenFit.h"
#include "Twips.h"

#include <QAction>
#include <QVariant>
#include <QWidget>

void TwipsPlacement::place(const QWidget* main, QWidget* window, int topTwips, int leftTwips)
{
    // Relative to the main window's outer top-left corner: Top first, then Left.
    const QPoint origin = main->frameGeometry().topLeft();
    const int top = Twips::toPixels(main, topTwips);
    window->move(window->frameGeometry().x(), origin.y() + top);
    window->move(origin.x() + Twips::toPixels(main, leftTwips), origin.y() + top);
    if (!window->property("escCloses").toBool()) {
        window->setProperty("escCloses", true);
        auto* close = new QAction(window);
        close->setObjectName(QStringLiteral("escClose"));
        close->setShortcut(QKeySequence(Qt::Key_Escape));
        close->setShortcutContext(Qt::WindowShortcut);
        QObject::connect(close, &QAction::triggered, window, &QWidget::close);
        window->addAction(close);
    }
    // Fitted before it is shown, so that the desktop maps it where it fits,
    // with room for a frame like the main window's; and again once shown.
    const QMargins frame = ScreenFit::frameMargins(main);
    ScreenFit::apply(window, frame);
    window->show();
    ScreenFit::apply(window, frame);
    window->raise();
    window->activateWindow();
}
