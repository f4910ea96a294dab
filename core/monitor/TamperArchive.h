#pragma once

#include "sites/SiteId.h"
#include "sites/SiteRow.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>

class SiteTable;

// Keeps the tamper check of every site whose check is on across restarts: the
// baseline page, the first and the latest page that differed from it, what
// search engines were shown when it differed, and whether a change was found, in evidence/<site
// id>/ beside web.ini. A page changed while the program was closed is then found by the first
// check.
//
// Written on a thread of its own, one site's files after another, each file
// replaced whole; read after the window shows (restore()), before monitoring
// resumes. A site whose files cannot be read back is left off.
class TamperArchive : public QObject
{
    Q_OBJECT
public:
    static constexpr const char* kFolderName = "evidence";

    // `siteFolder` holds web.ini.
    TamperArchive(SiteTable* table, const QString& siteFolder, QObject* parent = nullptr);
    ~TamperArchive() override;

    QString folder() const { return m_folder; }
    // The folder of site `id`'s files.
    QString siteFolder(SiteId id) const;

    // Reads the files of the table's sites off this thread and switches their
    // tamper checks back on; restored() follows. Changes made before it are
    // not written: until then the rows have not been given what they had.
    void restore();
    bool isRestored() const { return m_restored; }

    // Waits for the files being written; for the program's end and tests.
    void waitForWrites();

signals:
    void restored(int sites);

private:
    // What the files of a site hold, to tell which of them a change concerns:
    // the evidence's own page ids, never fetch times, which two fetches
    // within a clock tick share.
    struct Written
    {
        bool tampered = false;
        quint64 baselineId = 0;
        quint64 changeId = 0;
        quint64 latestId = 0;
        quint64 viewsId = 0;
    };
    static Written writtenOf(bool tampered, const TamperEvidence& evidence);

    void rowsChanged(int first, int last);
    void save(const SiteRow& row);
    void forget(SiteId id);
    void sweepRemoved();

    SiteTable* m_table;
    QString m_folder;
    QThreadPool m_writer;
    QHash<SiteId, Written> m_written;
    // Sites with files that could not be read back: removed with their site.
    QSet<SiteId> m_unreadable;
    bool m_restoring = false;
    bool m_restored = false;
};
