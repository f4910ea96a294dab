#pragma once

#include <QProxyStyle>

// The platform's own style, with one picture of ours: the toolbar's overflow
// button. Qt's own picture for it is a PNG file, and reading the first PNG
// file loads and asks every image-format plugin on the system, which costs
// the start-up more than the rest of the toolbar. The button only shows when
// the window is too narrow for the toolbar.
class ProgramStyle : public QProxyStyle
{
    Q_OBJECT
public:
    ProgramStyle();

    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;

    // Makes this the application's style unless it already is. Before the first window.
    static void install();
};
