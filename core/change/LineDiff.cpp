#include "change/LineDiff.h"

#include "change/IgnoredLines.h"
#include "change/PageLines.h"

#include <QHash>
#include <QSet>

#include <dtl/dtl.hpp>

#include <algorithm>
#include <vector>

namespace {

// One step of the edit script, in line indices from 0.
struct Step
{
    LineDiff::Line::Kind kind;
    int oldIndex;
    int newIndex;
};

// Each distinct line gets a number, so that the diff compares numbers.
void numberLines(const PageLines& lines, QHash<QByteArrayView, int>& numbers, std::vector<int>& out)
{
    out.reserve(size_t(lines.count()));
    for (qsizetype i = 0; i < lines.count(); ++i) {
        const auto it = numbers.constFind(lines.line(i));
        if (it != numbers.constEnd()) {
            out.push_back(it.value());
        } else {
            const int n = int(numbers.size());
            numbers.insert(lines.line(i), n);
            out.push_back(n);
        }
    }
}

// The pairs of lines the two sides have in common, in order. The common head
// and tail are taken off first, and lines found on one side only stay out of
// the comparison: they can only be removed or added, and a page rewritten
// from top to bottom would otherwise cost the comparison time quadratic in
// its length.
std::vector<std::pair<int, int>> commonLines(const std::vector<int>& a, const std::vector<int>& b)
{
    std::vector<std::pair<int, int>> common;
    const int na = int(a.size());
    const int nb = int(b.size());
    int head = 0;
    while (head < na && head < nb && a[size_t(head)] == b[size_t(head)])
        ++head;
    int tail = 0;
    while (tail < na - head && tail < nb - head &&
           a[size_t(na - 1 - tail)] == b[size_t(nb - 1 - tail)])
        ++tail;
    for (int i = 0; i < head; ++i)
        common.emplace_back(i, i);

    std::vector<int> fa;
    std::vector<int> fb;
    std::vector<int> fromA;
    std::vector<int> fromB;
    {
        // Let go before the comparison, whose memory is the most a diff takes.
        QSet<int> inA;
        QSet<int> inB;
        for (int i = head; i < na - tail; ++i)
            inA.insert(a[size_t(i)]);
        for (int j = head; j < nb - tail; ++j)
            inB.insert(b[size_t(j)]);
        for (int i = head; i < na - tail; ++i) {
            if (inB.contains(a[size_t(i)])) {
                fa.push_back(a[size_t(i)]);
                fromA.push_back(i);
            }
        }
        for (int j = head; j < nb - tail; ++j) {
            if (inA.contains(b[size_t(j)])) {
                fb.push_back(b[size_t(j)]);
                fromB.push_back(j);
            }
        }
    }
    if (!fa.empty() && !fb.empty()) {
        dtl::Diff<int, std::vector<int>> diff(fa, fb);
        diff.compose();
        for (const auto& [element, info] : diff.getSes().getSequence()) {
            if (info.type == dtl::SES_COMMON)
                common.emplace_back(fromA[size_t(info.beforeIdx - 1)],
                                    fromB[size_t(info.afterIdx - 1)]);
        }
    }
    for (int t = tail; t > 0; --t)
        common.emplace_back(na - t, nb - t);
    return common;
}

std::vector<Step> editScript(const std::vector<std::pair<int, int>>& common, int na, int nb)
{
    std::vector<Step> steps;
    int i = 0;
    int j = 0;
    const auto upTo = [&](int ci, int cj) {
        for (; i < ci; ++i)
            steps.push_back({LineDiff::Line::Kind::Removed, i, -1});
        for (; j < cj; ++j)
            steps.push_back({LineDiff::Line::Kind::Added, -1, j});
    };
    for (const auto& [ci, cj] : common) {
        upTo(ci, cj);
        steps.push_back({LineDiff::Line::Kind::Context, i, j});
        ++i;
        ++j;
    }
    upTo(na, nb);
    return steps;
}

} // namespace

QString LineDiff::Hunk::header() const
{
    const auto range = [](int start, int count) {
        return count == 1 ? QString::number(start) : QStringLiteral("%1,%2").arg(start).arg(count);
    };
    return QStringLiteral("@@ -%1 +%2 @@")
        .arg(range(oldStart, oldCount), range(newStart, newCount));
}

LineDiff LineDiff::compute(const PageLines& before, const PageLines& after)
{
    std::vector<Step> steps;
    {
        std::vector<int> a;
        std::vector<int> b;
        {
            // Sized by the distinct lines, not by all of them: a minified page
            // cut before each tag has millions of lines, most of them alike.
            QHash<QByteArrayView, int> numbers;
            numberLines(before, numbers, a);
            numberLines(after, numbers, b);
        }
        steps = editScript(commonLines(a, b), int(a.size()), int(b.size()));
    }

    LineDiff diff;
    for (const Step& step : steps) {
        if (step.kind == Line::Kind::Added)
            ++diff.m_added;
        else if (step.kind == Line::Kind::Removed)
            ++diff.m_removed;
    }

    // How many lines of each side come before each step.
    std::vector<int> oldBefore(steps.size() + 1, 0);
    std::vector<int> newBefore(steps.size() + 1, 0);
    for (size_t s = 0; s < steps.size(); ++s) {
        oldBefore[s + 1] = oldBefore[s] + (steps[s].kind != Line::Kind::Added ? 1 : 0);
        newBefore[s + 1] = newBefore[s] + (steps[s].kind != Line::Kind::Removed ? 1 : 0);
    }

    qsizetype kept = 0;
    const auto changed = [&](size_t k) { return steps[k].kind != Line::Kind::Context; };
    size_t k = 0;
    while (k < steps.size()) {
        if (!changed(k)) {
            ++k;
            continue;
        }
        // A hunk: from kContext lines before this change to kContext lines
        // after the last change that lies within 2 * kContext lines of the next.
        const size_t first = k >= size_t(kContext) ? k - size_t(kContext) : 0;
        size_t last = k;
        size_t scan = k;
        while (scan < steps.size()) {
            if (changed(scan)) {
                last = scan;
                ++scan;
                continue;
            }
            size_t run = scan;
            while (run < steps.size() && !changed(run))
                ++run;
            if (run == steps.size() || run - scan > size_t(2 * kContext))
                break;
            scan = run;
        }
        const size_t end = std::min(steps.size(), last + 1 + size_t(kContext));

        if (kept > kMaxKept) {
            diff.m_cut = true;
            k = end;
            continue;
        }
        Hunk hunk;
        for (size_t s = first; s < end; ++s) {
            // Even one hunk may be the whole of a rewritten page.
            if (kept > kMaxKept) {
                diff.m_cut = true;
                break;
            }
            const Step& step = steps[s];
            Line line;
            line.kind = step.kind;
            line.oldLine = step.oldIndex >= 0 ? step.oldIndex + 1 : 0;
            line.newLine = step.newIndex >= 0 ? step.newIndex + 1 : 0;
            const QByteArrayView bytes =
                step.newIndex >= 0 ? after.line(step.newIndex) : before.line(step.oldIndex);
            if (bytes.size() > kMaxLineCharacters) {
                line.text = QString::fromUtf8(bytes.first(kMaxLineCharacters * 3));
                if (line.text.size() > kMaxLineCharacters) {
                    line.text.truncate(kMaxLineCharacters);
                    line.text += QChar(0x2026);
                }
            } else {
                line.text = QString::fromUtf8(bytes);
            }
            kept += line.text.size();
            if (step.kind != Line::Kind::Added) {
                if (hunk.oldCount++ == 0)
                    hunk.oldStart = line.oldLine;
            }
            if (step.kind != Line::Kind::Removed) {
                if (hunk.newCount++ == 0)
                    hunk.newStart = line.newLine;
            }
            hunk.lines.append(line);
        }
        // A side with no lines in the hunk names the line just before it.
        if (hunk.oldCount == 0)
            hunk.oldStart = oldBefore[first];
        if (hunk.newCount == 0)
            hunk.newStart = newBefore[first];
        diff.m_hunks.append(hunk);
        k = end;
    }
    diff.markChangedParts();
    return diff;
}

void LineDiff::markWithinLines(Line& removed, Line& added)
{
    const QString& before = removed.text;
    const QString& after = added.text;
    // What the two lines begin and end with alike is common: most edits of a
    // line change one place in it, and the comparison is of the rest only.
    qsizetype head = 0;
    while (head < before.size() && head < after.size() && before.at(head) == after.at(head))
        ++head;
    qsizetype tail = 0;
    while (tail < before.size() - head && tail < after.size() - head &&
           before.at(before.size() - 1 - tail) == after.at(after.size() - 1 - tail))
        ++tail;
    const qsizetype beforeRest = before.size() - head - tail;
    const qsizetype afterRest = after.size() - head - tail;
    if (beforeRest == 0 && afterRest == 0)
        return; // alike as far as shown: both cut before what differs
    // Text put in (or taken out) whole may be placed a few characters either
    // way; in a page it reads best from the start of a tag, as it was typed.
    if (beforeRest == 0 || afterRest == 0) {
        const QString& longer = beforeRest == 0 ? after : before;
        const qsizetype rest = std::max(beforeRest, afterRest);
        while (head > 0 && longer.at(head) != u'<' &&
               longer.at(head - 1) == longer.at(head + rest - 1)) {
            --head;
            ++tail;
        }
    }
    QList<Line::Span> gone;
    QList<Line::Span> came;
    qsizetype common = head + tail;
    // Each run of characters on one side only; a run close after the last
    // one joins it, since marks a letter apart read as noise.
    constexpr qsizetype kJoin = 2;
    const auto extend = [](QList<Line::Span>& spans, qsizetype at) {
        if (!spans.isEmpty() && at - (spans.last().start + spans.last().length) <= kJoin)
            spans.last().length = at + 1 - spans.last().start;
        else
            spans.append({at, 1});
    };
    // The character diff's time grows with both lengths: a long rest is
    // marked whole.
    constexpr qsizetype kMaxCompared = 512 * 512;
    if (beforeRest > 0 && afterRest > 0 && beforeRest * afterRest <= kMaxCompared) {
        const std::vector<char16_t> a(before.utf16() + head, before.utf16() + head + beforeRest);
        const std::vector<char16_t> b(after.utf16() + head, after.utf16() + head + afterRest);
        dtl::Diff<char16_t, std::vector<char16_t>> diff(a, b);
        diff.compose();
        for (const auto& [element, info] : diff.getSes().getSequence()) {
            Q_UNUSED(element);
            if (info.type == dtl::SES_DELETE)
                extend(gone, head + info.beforeIdx - 1);
            else if (info.type == dtl::SES_ADD)
                extend(came, head + info.afterIdx - 1);
            else
                ++common;
        }
    } else {
        if (beforeRest > 0)
            gone.append({head, beforeRest});
        if (afterRest > 0)
            came.append({head, afterRest});
    }
    // Lines with little in common are simply two different lines.
    const qsizetype shorter = std::min(removed.text.size(), added.text.size());
    if (common == 0 || common * 2 < shorter)
        return;
    removed.changed = gone;
    added.changed = came;
}

void LineDiff::markChangedParts()
{
    qsizetype compared = 0;
    for (Hunk& hunk : m_hunks) {
        qsizetype i = 0;
        while (i < hunk.lines.size()) {
            if (hunk.lines.at(i).kind != Line::Kind::Removed) {
                ++i;
                continue;
            }
            const qsizetype removedStart = i;
            while (i < hunk.lines.size() && hunk.lines.at(i).kind == Line::Kind::Removed)
                ++i;
            const qsizetype addedStart = i;
            while (i < hunk.lines.size() && hunk.lines.at(i).kind == Line::Kind::Added)
                ++i;
            const qsizetype pairs = std::min(addedStart - removedStart, i - addedStart);
            for (qsizetype p = 0; p < pairs; ++p) {
                Line& removed = hunk.lines[removedStart + p];
                Line& added = hunk.lines[addedStart + p];
                compared += removed.text.size() + added.text.size();
                if (compared > kMaxMarkedCharacters)
                    return;
                markWithinLines(removed, added);
            }
        }
    }
}

bool LineDiff::markIgnored(const IgnoredLines& before, const IgnoredLines& after)
{
    bool changedLeft = false;
    for (Hunk& hunk : m_hunks) {
        for (Line& line : hunk.lines) {
            line.ignoredBy =
                line.newLine > 0 ? after.ruleAt(line.newLine - 1) : before.ruleAt(line.oldLine - 1);
            if (line.kind != Line::Kind::Context && line.ignoredBy < 0)
                changedLeft = true;
        }
    }
    return changedLeft;
}

QByteArray LineDiff::unified(const QString& oldLabel, const QString& newLabel) const
{
    QByteArray out;
    if (m_hunks.isEmpty())
        return out;
    out += "--- " + oldLabel.toUtf8() + '\n';
    out += "+++ " + newLabel.toUtf8() + '\n';
    for (const Hunk& hunk : m_hunks) {
        out += hunk.header().toUtf8() + '\n';
        for (const Line& line : hunk.lines) {
            out += line.kind == Line::Kind::Added     ? '+'
                   : line.kind == Line::Kind::Removed ? '-'
                                                      : ' ';
            out += line.text.toUtf8();
            out += '\n';
        }
    }
    return out;
}
