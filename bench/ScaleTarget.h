#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class MainWindow;

// The program as the scale figure drives it: the one place in the bench that calls the
// main window, the site table and the monitoring cycle, so that a change of their interfaces
// is met here alone.
class ScaleTarget
{
public:
    // Writes the site file the program reads at start-up.
    static void writeSiteFile(const QString& path, const QStringList& values);

    // Starts the main window over the program folder `folder` and shows it.
    explicit ScaleTarget(const QString& folder);
    ~ScaleTarget();

    int siteCount() const;
    void tick(int row, bool ticked);
    // One monitoring pass over the ticked rows, as the pass timer's tick runs it, with the checks
    // paced `pacingMs` apart.
    void runPass(int pacingMs);
    // The "删除网站" toolbar command on the ticked rows.
    void deleteTicked();
    // The select-all box below the table, clicked.
    void clickSelectAll();
    bool isTicked(int row) const;
    // One key typed into the filter box (a character, or Backspace for an empty text), until the
    // table is laid out again; the rows the table then shows.
    int typeIntoFilter(const QString& character);
    // A click on the name column's header: the sort's next step.
    int clickNameHeader();
    // The row's site check answered that the site is fine.
    bool checkedFine(int row) const;

private:
    std::unique_ptr<MainWindow> m_window;
};
