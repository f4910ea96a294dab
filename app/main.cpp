#include "app/Form1.h"
#include "app/QtMessageBox.h"
#include "gui/QtTranslations.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Duvidar"));
    QtTranslations::install(&app);
    QtMessageBox::install();
    // web.ini and 01.wav live beside the executable.
    Form1 form(QCoreApplication::applicationDirPath());
    form.show();
    return app.exec();
}
