#pragma once

#include "Result.h"

#include "change/PageAnalysisCache.h"
#include "change/PageChangeAnalysis.h"
#include "change/TamperEvidence.h"
#include "change/TamperSettings.h"
#include "fetch/Page.h"

#include <QDateTime>
#include <QDialog>
#include <QFutureWatcher>
#include <QTimer>

#include <functional>
#include <utility>
#include <vector>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

// Shows what changed on a site reported tampered with ("有木马"): a summary,
// the suspicious changes, and the line diff of the baseline page against the
// first page that differed, with the lines the site's ignore rules leave out
// greyed and named; with the search engines' views, a diff of each against
// the page a visitor sees. Modeless; it keeps its own copy of the evidence.
// The analysis runs on the thread pool and is kept with the evidence, and the
// diff views are filled a slice at a time: a page of tens of mebibytes never
// holds the window up.
class ChangeWindow : public QDialog
{
    Q_OBJECT
public:
    // Asks for the folder to save the pages in; an empty answer cancels.
    using FolderChooser = std::function<QString(QWidget* parent)>;

    ChangeWindow(const QString& siteName, const QString& address, TamperEvidence evidence,
                 QWidget* parent = nullptr);
    ChangeWindow(const QString& siteName, const QString& address, TamperEvidence evidence,
                 const TamperSettings& settings, QWidget* parent = nullptr);

    // Asks a yes/no question; true for yes.
    using Confirmer = std::function<bool(QWidget* parent, const QString& question)>;

    // Replaces the folder dialog ("保存页面…").
    void setFolderChooser(FolderChooser chooser) { m_chooseFolder = std::move(chooser); }
    // Replaces the question asked before a page with suspicious changes becomes the baseline.
    void setConfirmer(Confirmer confirmer) { m_confirm = std::move(confirmer); }
    // The question "设为新基准" asks first, naming the suspicious changes; empty when none.
    QString baselineQuestion() const;
    // What the window says after "保存页面…": where the files went.
    QString saveStatus() const;

    const TamperEvidence& evidence() const { return m_evidence; }
    // Empty until isAnalysed().
    const PageChangeAnalysis& analysis() const;
    bool isAnalysed() const { return m_analysis != nullptr; }
    // Analysed, and every diff view filled.
    bool isReady() const { return m_analysis && m_pending.empty(); }

    // Writes the baseline page and the first changed page as their bytes came
    // (baseline.html, changed.html) and the diff as UTF-8 (changes.diff) into
    // `folder`. On failure the error's text is the one message to show.
    Result<void> savePages(const QString& folder) const;
    // Puts the diff view's cursor on the line of the changed page numbered
    // `line`, or on the nearest line after it that the diff shows.
    void showLine(int line);

    static QString fileNameBaseline() { return QStringLiteral("baseline.html"); }
    static QString fileNameChanged() { return QStringLiteral("changed.html"); }
    static QString fileNameDiff() { return QStringLiteral("changes.diff"); }

signals:
    // "设为新基准": the first changed page, fetched at `fetched`, is to become
    // the row's baseline page. The window closes after this.
    void newBaselineChosen(const Page& page, const QDateTime& fetched);
    // The analysis is done and shown.
    void ready();
    // "保存页面…" failed; `message` says which file and why.
    void saveFailed(const QString& message);
    void pagesSaved(const QString& folder);

private:
    // A diff still being written into its view.
    struct PendingDiff
    {
        QPlainTextEdit* view = nullptr;
        const LineDiff* diff = nullptr;
        qsizetype hunk = 0;
        qsizetype line = 0; // -1: the hunk's header is next
        bool first = true;
        bool trackLines = false;
        int block = 0;
    };

    void showAnalysis(PageAnalysisCache::Analysis analysis);
    void fillSlice();
    static QPlainTextEdit* newDiffView(const QString& objectName);
    void fillSuspiciousList();
    void save();
    void acceptAsBaseline();
    void showItemLine(QListWidgetItem* item);

    TamperEvidence m_evidence;
    TamperSettings m_settings;
    PageAnalysisCache::Analysis m_analysis;
    QFutureWatcher<PageAnalysisCache::Analysis> m_watcher;
    QTimer m_filler;
    std::vector<PendingDiff> m_pending;
    FolderChooser m_chooseFolder;
    Confirmer m_confirm;
    QLabel* m_saveStatus = nullptr;
    QListWidget* m_suspiciousList = nullptr;
    QTabWidget* m_tabs = nullptr;
    QPlainTextEdit* m_diffView = nullptr;
    QPushButton* m_saveButton = nullptr;
    QLabel* m_linesLabel = nullptr;
    // (line of the changed page, block of the diff view), by line.
    std::vector<std::pair<int, int>> m_blockOfLine;
};
