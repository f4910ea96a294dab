#pragma once

#include <QString>
#include <functional>

class QFileDialog;
class QWidget;

// Where the history's CSV files are saved: Qt's own file dialog rather than
// the desktop's, so that every word in it is Chinese whatever the desktop's
// language and whichever of Qt's catalogues are installed ("文件夹", not
// "Folder"), opened in the user's documents folder (or home) rather than
// wherever the program was started.
class CsvSaveDialog
{
public:
    // Opens the dialog (window-modal, without waiting); `chosen` gets the
    // path once the user picks one, and nothing happens on cancel.
    static QFileDialog* ask(QWidget* parent, const QString& title, const QString& fileName,
                            std::function<void(const QString&)> chosen);
    // The dialog as ask() shows it, for tests; the caller owns it.
    static QFileDialog* make(QWidget* parent, const QString& title, const QString& fileName);
    // The folder it opens in.
    static QString startFolder();
};
