#pragma once

#include <QWidget>

class ImportPreviewModel;
class QLabel;
class QPushButton;
class QTableView;
class SiteList;

// Brings in a list kept in a spreadsheet: a CSV or tab-separated file in
// whichever encoding it was saved, or cells pasted from the clipboard. The
// preview shows each row as it would be added and marks those in the way;
// the ticked ones join the end of the list in one step, which one undo
// takes back.
class ImportSitesWindow : public QWidget
{
    Q_OBJECT
public:
    explicit ImportSitesWindow(SiteList* sites, QWidget* parent = nullptr);

    // The rows of a text or of a file's bytes, shown for choosing.
    void showText(const QString& text);
    void showBytes(const QByteArray& bytes);
    // Reads the file; false (with the reason shown) when it cannot be read.
    bool showFile(const QString& path);
    void pasteClipboard();
    ImportPreviewModel* preview() const { return m_model; }

signals:
    void sitesImported(int count);

private:
    void chooseFile();
    void okClicked();
    void updateSummary();

    SiteList* m_sites;
    ImportPreviewModel* m_model;
    QTableView* m_table;
    QLabel* m_summary;
    QPushButton* m_ok;
};
