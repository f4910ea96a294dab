#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class IgnoredLines;
class PageLines;

// The line diff of two pages in unified form: hunks with three lines of
// context, each line with its numbers on both sides.
class LineDiff
{
public:
    static constexpr int kContext = 3;
    // What a diff keeps of the lines it shows, so that a page rewritten from
    // top to bottom does not keep a second copy of itself: each line is cut
    // after this many characters, and hunks stop once they hold kMaxKept.
    static constexpr qsizetype kMaxLineCharacters = 4000;
    static constexpr qsizetype kMaxKept = 4 * 1024 * 1024;

    struct Line
    {
        enum class Kind
        {
            Context,
            Removed,
            Added
        };
        Kind kind = Kind::Context;
        int oldLine = 0; // from 1; 0 for an added line
        int newLine = 0; // from 1; 0 for a removed line
        QString text;    // cut at kMaxLineCharacters, then "…"
        // The index of the ignore rule that leaves this line out of the
        // comparison (on the new side, or the old for a removed line); -1 for none.
        int ignoredBy = -1;
        // For a removed line followed by its added counterpart (and that
        // one): the parts of `text` that the other has not, so that a
        // one-line page shows what changed within the line. Empty when the
        // two have too little in common for marks to help.
        struct Span
        {
            qsizetype start = 0;
            qsizetype length = 0;
            friend bool operator==(const Span&, const Span&) = default;
        };
        QList<Span> changed;
    };

    struct Hunk
    {
        // As a unified diff's "@@ -oldStart,oldCount +newStart,newCount @@":
        // a side with no lines names the line before the hunk.
        int oldStart = 0;
        int oldCount = 0;
        int newStart = 0;
        int newCount = 0;
        QList<Line> lines;

        QString header() const;
    };

    static LineDiff compute(const PageLines& before, const PageLines& after);

    const QList<Hunk>& hunks() const { return m_hunks; }
    // Sets each line's ignoredBy from what the rules ignore on each side;
    // true when a changed line is left that no rule ignores.
    bool markIgnored(const IgnoredLines& before, const IgnoredLines& after);
    bool isEmpty() const { return m_hunks.isEmpty(); }
    // Hunks were left out to keep within kMaxKept; the counts still count every line.
    bool isCut() const { return m_cut; }
    int linesAdded() const { return m_added; }
    int linesRemoved() const { return m_removed; }
    // The whole diff as a unified diff in UTF-8, under "---" and "+++" labels.
    QByteArray unified(const QString& oldLabel = QStringLiteral("baseline.html"),
                       const QString& newLabel = QStringLiteral("changed.html")) const;

    // The characters compared within changed lines for their marks, in all:
    // a page rewritten from top to bottom gets no marks past it.
    static constexpr qsizetype kMaxMarkedCharacters = 1024 * 1024;

    // Marks the parts of `removed` and `added` that the other has not.
    static void markWithinLines(Line& removed, Line& added);

private:
    // Pairs each run of removed lines with the run of added lines after it,
    // line by line, and marks each pair.
    void markChangedParts();

    QList<Hunk> m_hunks;
    int m_added = 0;
    int m_removed = 0;
    bool m_cut = false;
};
