#pragma once

#include "change/PageChangeAnalysis.h"
#include "change/TamperEvidence.h"
#include "fetch/Page.h"

#include <QDateTime>
#include <QDialog>

#include <functional>
#include <utility>
#include <vector>

class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;

// Shows what changed on a site reported tampered with ("有木马"): a summary,
// the suspicious changes, and the line diff of the baseline page against the
// first page that differed. Modeless; it keeps its own copy of the evidence.
class ChangeWindow : public QDialog
{
    Q_OBJECT
public:
    // Asks for the folder to save the pages in; an empty answer cancels.
    using FolderChooser = std::function<QString(QWidget* parent)>;

    ChangeWindow(const QString& siteName, const QString& address, TamperEvidence evidence,
                 QWidget* parent = nullptr);

    // Replaces the folder dialog ("保存页面…").
    void setFolderChooser(FolderChooser chooser) { m_chooseFolder = std::move(chooser); }

    const TamperEvidence& evidence() const { return m_evidence; }
    const PageChangeAnalysis& analysis() const { return m_analysis; }

    // Writes the baseline page and the first changed page as their bytes came
    // (baseline.html, changed.html) and the diff as UTF-8 (changes.diff) into
    // `folder`. On failure returns false and the one message to show.
    bool savePages(const QString& folder, QString* message) const;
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
    // "保存页面…" failed; `message` says which file and why.
    void saveFailed(const QString& message);
    void pagesSaved(const QString& folder);

private:
    void fillDiffView();
    void fillSuspiciousList();
    void save();
    void acceptAsBaseline();
    void showItemLine(QListWidgetItem* item);

    TamperEvidence m_evidence;
    PageChangeAnalysis m_analysis;
    FolderChooser m_chooseFolder;
    QListWidget* m_suspiciousList = nullptr;
    QPlainTextEdit* m_diffView = nullptr;
    // (line of the changed page, block of the diff view), by line.
    std::vector<std::pair<int, int>> m_blockOfLine;
};
