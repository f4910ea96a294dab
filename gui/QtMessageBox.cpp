/*
 * Registers a handler with MessageBox that shows the text in a modal QMessageBox and returns once
 * it is dismissed.
 */
#include "QtMessageBox.h"

#include "MessageBox.h"

#include <QApplication>
#include <QMessageBox>

void QtMessageBox::install()
{
    MessageBox::setHandler([](const QString& text) {
        QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(MessageBox::kTitle), text,
                        QMessageBox::Ok, QApplication::activeWindow());
        box.exec();
    });
}
