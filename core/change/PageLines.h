#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

class Page;

// A page's text as UTF-8 cut into the lines that its diff compares. A line
// longer than kSplitLength characters, as a minified page is made of, is cut again
// before each '<', so that a change inside it shows as a few short lines and
// not as one enormous changed line. The offsets are those of the same UTF-8
// bytes that the HTML parser reads, so that an element's source position
// gives its line.
class PageLines
{
public:
    static constexpr qsizetype kSplitLength = 500;

    PageLines() = default;
    explicit PageLines(QByteArray utf8);
    static PageLines of(const Page& page);

    const QByteArray& utf8() const { return m_utf8; }
    qsizetype count() const { return m_starts.size(); }
    // Line `index` (from 0) without its line break.
    QByteArrayView line(qsizetype index) const;
    // The number (from 1) of the line holding the byte at `offset`.
    int lineAt(qsizetype offset) const;

private:
    void addLine(qsizetype start, qsizetype end);

    QByteArray m_utf8;
    QList<qsizetype> m_starts;
    QList<qsizetype> m_lengths;
};
