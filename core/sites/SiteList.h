#pragma once

#include "sites/SiteFile.h"
#include "sites/SiteTable.h"

#include <QObject>

// The site list: the site table together with its site file web.ini. Every
// change to the list reaches the file before the command that made it
// returns; a change the file could not take is taken back from the table, so
// that the two never disagree.
class SiteList : public QObject
{
    Q_OBJECT
public:
    // How a change to the list went: on failure, what kind of failure and
    // the system's own account of it.
    struct Outcome
    {
        bool ok = true;
        QString error;
        SiteFile::ErrorKind kind = SiteFile::ErrorKind::None;
        // load(): the file's last site lacks values, shown empty.
        bool incompleteLastSite = false;
    };

    // `folder` holds web.ini.
    SiteList(const QString& folder, QObject* parent = nullptr);

    SiteTable* table() const { return m_table; }
    int siteCount() const { return m_table->count(); }
    const QString& filePath() const { return m_file.path(); }

    // Reads web.ini into the table, one unticked row per stored site. A missing
    // file is created empty; an unreadable one is left alone and reported.
    Outcome load();
    // Adds a row and appends its three values to the file; the row is taken
    // back when the file cannot take them.
    Outcome addSite(const QString& name, const QString& url, const QString& keyword);
    // Changes a row's three values and rewrites the file; the old values come
    // back when the file cannot be written.
    Outcome editSite(const SiteRowRef& row, const QString& name, const QString& url,
                     const QString& keyword);
    // Removes every ticked row and rewrites the file; the rows come back where
    // they were when the file cannot be written. A delete that reached the file
    // can be taken back with undoRemove() until the next one.
    Outcome removeChecked();
    // The same for one row, ticked or not.
    Outcome removeRow(const SiteRowRef& row);
    // Rows the latest delete removed that undoRemove() would put back.
    int undoableCount() const { return static_cast<int>(m_undo.size()); }
    // Puts the rows of the latest delete back at their numbers (as far as the
    // table now reaches) and rewrites the file; when the file cannot be
    // written they go again and the undo stays possible.
    Outcome undoRemove();

    // Rewrites the whole file from the table.
    Outcome save();

    QStringList values() const;

private:
    Outcome removeWhere(const std::function<bool(const SiteRow&)>& pick);

    SiteTable* m_table;
    SiteFile m_file;
    QList<SiteTable::Removed> m_undo;
};
