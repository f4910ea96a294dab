#pragma once

#include "change/HtmlTree.h"

#include <QByteArray>
#include <QList>

#include <functional>
#include <memory>

// A page's HTML for those who read its elements, parsed whole when it is of
// a usual size and a slice at a time when it is large: the parser's tree is
// many times its page (about nine times for a page of short list items), so
// a tree of a 64 MiB page would need more memory than a desktop should give
// a tool tip. Slices end only where the page is between tags (not inside a
// tag, a comment, a script, a style sheet or another element whose text is
// not markup), and each slice opens again the elements still open where the
// one before it ended, so that an element is read among its own ancestors.
class HtmlSlices
{
public:
    static constexpr qsizetype kWholeUpTo = 4 * 1024 * 1024;
    static constexpr qsizetype kSliceBytes = 1024 * 1024;

    explicit HtmlSlices(const QByteArray& utf8, qsizetype sliceBytes = kSliceBytes,
                        qsizetype wholeUpTo = kWholeUpTo);
    ~HtmlSlices();
    HtmlSlices(const HtmlSlices&) = delete;
    HtmlSlices& operator=(const HtmlSlices&) = delete;

    // Calls `read` with each slice's tree in page order; one tree lives at a
    // time, except a page parsed whole, whose tree is kept for every reader.
    void forEach(const std::function<void(const HtmlTree&)>& read) const;

    // The page parsed whole, else null.
    const HtmlTree* whole() const { return m_whole.get(); }
    // The texts of the page's style sheets, for a page read in slices: a
    // sheet anywhere hides elements anywhere.
    const QList<QByteArray>& styleSheets() const { return m_styleSheets; }
    const QByteArray& utf8() const { return m_utf8; }

private:
    QByteArray m_utf8;
    std::unique_ptr<HtmlTree> m_whole;
    QList<qsizetype> m_cuts; // where each slice after the first starts
    QList<QByteArray> m_styleSheets;
};
