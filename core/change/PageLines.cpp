#include "change/PageLines.h"

#include "fetch/Page.h"

#include <algorithm>
#include <cstring>

namespace {

// The characters in UTF-8 `bytes`, counted only as far as needed to tell a
// long line: every byte that does not continue a character starts one.
qsizetype characters(const char* bytes, qsizetype size)
{
    if (size <= PageLines::kSplitLength)
        return size;
    qsizetype count = 0;
    for (qsizetype i = 0; i < size; ++i)
        count += (static_cast<unsigned char>(bytes[i]) & 0xc0) != 0x80;
    return count;
}

} // namespace

PageLines::PageLines(QByteArray utf8) : m_utf8(std::move(utf8))
{
    const char* data = m_utf8.constData();
    const qsizetype size = m_utf8.size();
    qsizetype start = 0;
    while (start < size) {
        const char* nl =
            static_cast<const char*>(std::memchr(data + start, '\n', size_t(size - start)));
        const qsizetype next = nl ? (nl - data) + 1 : size;
        qsizetype end = nl ? nl - data : size;
        if (end > start && data[end - 1] == '\r')
            --end;
        if (characters(data + start, end - start) <= kSplitLength) {
            addLine(start, end);
        } else {
            qsizetype piece = start;
            for (qsizetype i = start + 1; i < end; ++i) {
                if (data[i] == '<') {
                    addLine(piece, i);
                    piece = i;
                }
            }
            addLine(piece, end);
        }
        start = next;
    }
}

PageLines PageLines::of(const Page& page)
{
    // A UTF-8 page is its own text: its bytes are shared, not decoded and
    // encoded again, which would hold three copies of a large page at once.
    const QByteArray encoding = page.encoding().toLower();
    if (encoding == "utf-8" || encoding == "utf8") {
        QByteArray bytes = page.bytes();
        if (QByteArrayView(bytes).isValidUtf8() && !bytes.contains('\0')) {
            if (bytes.startsWith("\xef\xbb\xbf"))
                bytes.remove(0, 3);
            return PageLines(std::move(bytes));
        }
    }
    return PageLines(page.text().toUtf8());
}

void PageLines::addLine(qsizetype start, qsizetype end)
{
    m_starts.append(start);
    m_lengths.append(end - start);
}

QByteArrayView PageLines::line(qsizetype index) const
{
    return QByteArrayView(m_utf8.constData() + m_starts.at(index), m_lengths.at(index));
}

int PageLines::lineAt(qsizetype offset) const
{
    if (m_starts.isEmpty())
        return 0;
    const auto it = std::upper_bound(m_starts.cbegin(), m_starts.cend(), offset);
    return int(std::max<qsizetype>(1, it - m_starts.cbegin()));
}
