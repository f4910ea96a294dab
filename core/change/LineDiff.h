#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class PageLines;

// The line diff of two pages in unified form: hunks with three lines of
// context, each line with its numbers on both sides.
class LineDiff
{
public:
    static constexpr int kContext = 3;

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
        QString text;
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
    bool isEmpty() const { return m_hunks.isEmpty(); }
    int linesAdded() const { return m_added; }
    int linesRemoved() const { return m_removed; }
    // The whole diff as a unified diff in UTF-8, under "---" and "+++" labels.
    QByteArray unified(const QString& oldLabel = QStringLiteral("baseline.html"),
                       const QString& newLabel = QStringLiteral("changed.html")) const;

private:
    QList<Hunk> m_hunks;
    int m_added = 0;
    int m_removed = 0;
};
