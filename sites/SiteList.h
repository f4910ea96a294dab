#pragma once

#include "sites/SiteFile.h"
#include "sites/SiteTableModel.h"

#include <QObject>

// The site list: the site table together with the site file web.ini in the
// program's folder. Every change to the list reaches the file before the
// command that made it returns.
class SiteList : public QObject
{
    Q_OBJECT
public:
    SiteList(const QString& programFolder, QObject* parent = nullptr);

    SiteTableModel* model() const { return m_model; }
    const SiteFile& file() const { return m_file; }
    int SiteCount() const { return m_model->SiteCount(); }

    // Reads web.ini into the table, one unticked row per stored site. A missing
    // file is created empty; an unreadable one is left alone and reported.
    void LoadSiteFile();
    // Adds a row and appends its three values to the file.
    void AddSite(const QString& name, const QString& url, const QString& keyword);
    // Removes row `row` and renumbers the rest; the file is not written.
    void RemoveSite(int row);
    // Rewrites the whole file from the table.
    void SaveSiteFile();
    void ResetSiteFile();

    // The row and cell the list procedures, the check and the snapshot are
    // working on.
    SiteRowRef CurrentItem() const { return m_currentItem.lock(); }
    void setCurrentItem(const SiteRowRef& row) { m_currentItem = row; }
    int CurrentCell() const { return m_currentCell; }
    void setCurrentCell(int cell) { m_currentCell = cell; }

    QStringList values() const;

private:
    SiteTableModel* m_model;
    SiteFile m_file;
    SiteRowWeak m_currentItem;
    int m_currentCell = 0;
};
