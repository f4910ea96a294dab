#include "MainWindow.h"
#include "QtMessageBox.h"
#include "QtTranslations.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Duvidar"));
    QtTranslations::install(&app);
    QtMessageBox::install();
    // web.ini and 01.wav live beside the executable.
    MainWindow window(QCoreApplication::applicationDirPath());
    window.show();
    return app.exec();
}
