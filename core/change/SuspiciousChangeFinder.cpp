#include "change/SuspiciousChangeFinder.h"

#include "change/HtmlSlices.h"
#include "change/HtmlTree.h"
#include "change/InjectionWords.h"
#include "change/PageHiding.h"
#include "change/PageLines.h"
#include "change/SuspiciousFinderPage.h"
#include "change/SuspiciousJudge.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <gumbo.h>

#include <algorithm>
#include <vector>

namespace {

using suspicious::Attributes;
using suspicious::Candidate;
using suspicious::Element;
using suspicious::Heading;
using ParsedPage = SuspiciousFinderPage;
using Judge = SuspiciousJudge;

// The tags whose elements are kept for compare to judge. A tag added here also needs a branch in
// Judge::judge, or it is collected and never reported by it.
bool watched(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_FRAME:
    case GUMBO_TAG_OBJECT:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_LINK:
    case GUMBO_TAG_META:
        return true;
    default:
        return false;
    }
}

Attributes attributesOf(const GumboElement& el)
{
    Attributes attributes;
    attributes.list.reserve(el.attributes.length);
    for (unsigned i = 0; i < el.attributes.length; ++i) {
        const auto* attr = static_cast<const GumboAttribute*>(el.attributes.data[i]);
        attributes.set(QString::fromUtf8(attr->name).toLower(), QString::fromUtf8(attr->value));
    }
    return attributes;
}

// The walks over a tree below go without recursion, since a page of deeply
// nested tags must not exhaust the stack.

// What the style sheets of a tree hide, by selector.
void readSheets(const HtmlTree& tree, QHash<QString, QString>& hiddenBySheet)
{
    std::vector<const GumboNode*> stack{tree.root()};
    while (!stack.empty()) {
        const GumboNode* node = stack.back();
        stack.pop_back();
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE)
            continue;
        const GumboElement& el = node->v.element;
        if (el.tag == GUMBO_TAG_STYLE)
            hiddenBySheet.insert(PageHiding::hiddenSelectors(Judge::textOf(*node)));
        for (unsigned i = el.children.length; i > 0; --i)
            stack.push_back(static_cast<const GumboNode*>(el.children.data[i - 1]));
    }
}

// The elements of one tree, a whole page or a slice of one, in page order.
// An element opened again in a slice was read with the slice before; it is
// read once more only for how it hides what is inside it.
// The page's text, gathered for the tamper list's words by where it stands:
// in sight, hidden, or the text of a link. Each part remembers where in the
// page its runs began, so that a word found gives its line.
struct PageTexts
{
    struct Part
    {
        QString text;
        std::vector<std::pair<qsizetype, qsizetype>> starts; // (in text, in page)
        QString how; // for hidden text: how the first of it was hidden
    };
    Part shown, hidden, links;

    void add(Part& part, const char* utf8, qsizetype pageOffset, const QString& how = QString())
    {
        if (part.how.isEmpty())
            part.how = how;
        part.starts.emplace_back(part.text.size(), pageOffset);
        part.text += QString::fromUtf8(utf8);
        part.text += QLatin1Char('\n');
    }
};

// Where the walk below stands: the node, how its ancestors hide it, whether
// it lies in a link, and whether its text is no text (a script's, a style's).
struct Step
{
    const GumboNode* node = nullptr;
    QString hidden;
    bool inLink = false;
    bool inForeignLink = false;
    bool noText = false;
};

void readElements(const HtmlTree& tree, const Judge& judge,
                  const QHash<QString, QString>& hiddenBySheet, ParsedPage& page, PageTexts& texts)
{
    std::vector<Step> stack{{tree.document(), QString(), false, false, false}};
    while (!stack.empty()) {
        Step step = std::move(stack.back());
        stack.pop_back();
        const GumboNode* node = step.node;
        const GumboVector* children = nullptr;
        QString hidden = step.hidden;
        bool inLink = step.inLink;
        bool inForeignLink = step.inForeignLink;
        bool noText = step.noText;
        if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_CDATA) {
            // A hidden link to another host is told as 暗链 already; its
            // words are the same planting.
            if (!noText && !(inForeignLink && !hidden.isEmpty())) {
                const qsizetype at = tree.pageOffset(node->v.text.start_pos.offset);
                if (!hidden.isEmpty())
                    texts.add(texts.hidden, node->v.text.text, at, hidden);
                else if (inLink)
                    texts.add(texts.links, node->v.text.text, at);
                else
                    texts.add(texts.shown, node->v.text.text, at);
            }
        } else if (node->type == GUMBO_NODE_DOCUMENT) {
            children = &node->v.document.children;
        } else if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) {
            const GumboElement& el = node->v.element;
            children = &el.children;
            if (el.tag == GUMBO_TAG_A) {
                inLink = true;
                const GumboAttribute* href = gumbo_get_attribute(&el.attributes, "href");
                inForeignLink =
                    inForeignLink ||
                    (href && !judge.foreign(QString::fromUtf8(href->value).trimmed()).isEmpty());
            }
            // The title is read as a heading; a script's or style's text is code.
            noText = noText || el.tag == GUMBO_TAG_SCRIPT || el.tag == GUMBO_TAG_STYLE ||
                     el.tag == GUMBO_TAG_NOSCRIPT || el.tag == GUMBO_TAG_TEMPLATE ||
                     el.tag == GUMBO_TAG_TITLE || el.tag == GUMBO_TAG_TEXTAREA;
            const bool reopened = tree.isReopened(el.start_pos.offset);
            const qsizetype offset = tree.pageOffset(el.start_pos.offset);
            const Attributes attributes = attributesOf(el);
            const QString& tag = HtmlTree::knownTagName(el.tag);
            if (hidden.isEmpty())
                hidden = PageHiding::hiddenHow(*node, attributes, hiddenBySheet);
            if (!reopened && watched(el.tag)) {
                Element element;
                element.tag = tag;
                element.offset = offset;
                element.attributes = attributes;
                if (el.tag == GUMBO_TAG_SCRIPT)
                    element.scriptText = Judge::textOf(*node);
                element.key = Judge::elementKey(element);
                page.watched.push_back(std::move(element));
            }
            if (!reopened)
                judge.readElement(*node, tag, attributes, hidden, offset, page);
        }
        if (children) {
            for (unsigned i = children->length; i > 0; --i)
                stack.push_back({static_cast<const GumboNode*>(children->data[i - 1]), hidden,
                                 inLink, inForeignLink, noText});
        }
    }
}

// Counts the tamper list's words in one part of the page's text.
void countWords(const PageTexts::Part& part, const QString& where, const QStringList& words,
                ParsedPage& page)
{
    if (part.text.isEmpty())
        return;
    const QString lower = part.text.toLower();
    for (const QString& word : words) {
        qsizetype at = lower.indexOf(word);
        if (at < 0)
            continue;
        suspicious::PlantedWord planted;
        planted.where = where;
        planted.word = word;
        planted.how = part.how;
        const auto run = std::upper_bound(
            part.starts.cbegin(), part.starts.cend(), at,
            [](qsizetype position, const auto& start) { return position < start.first; });
        planted.offset = run == part.starts.cbegin() ? 0 : std::prev(run)->second;
        // The context stays within the text the word stands in.
        const qsizetype runStart = run == part.starts.cbegin() ? 0 : std::prev(run)->first;
        const qsizetype runEnd = run == part.starts.cend() ? part.text.size() : run->first;
        const qsizetype from = std::max<qsizetype>(runStart, at - 12);
        const qsizetype to = std::min<qsizetype>(runEnd, at + word.size() + 12);
        planted.context = part.text.mid(from, to - from).simplified();
        for (; at >= 0; at = lower.indexOf(word, at + word.size()))
            ++planted.count;
        page.words.push_back(std::move(planted));
    }
}

ParsedPage readPage(const HtmlSlices& html, const Judge& judge)
{
    ParsedPage page;
    // The style sheets first: a class they hide hides links anywhere in the page.
    QHash<QString, QString> hiddenBySheet;
    if (const HtmlTree* whole = html.whole()) {
        readSheets(*whole, hiddenBySheet);
    } else {
        for (const QByteArray& sheet : html.styleSheets())
            hiddenBySheet.insert(PageHiding::hiddenSelectors(QString::fromUtf8(sheet)));
    }
    PageTexts texts;
    html.forEach(
        [&](const HtmlTree& tree) { readElements(tree, judge, hiddenBySheet, page, texts); });
    const QStringList words = InjectionWords::words();
    countWords(texts.shown, QStringLiteral("正文"), words, page);
    countWords(texts.hidden, QStringLiteral("隐藏文字"), words, page);
    countWords(texts.links, QStringLiteral("链接文字"), words, page);
    return page;
}

// New links to other hosts in sight, from this many on, are a burst.
constexpr int kLinkBurst = 10;

} // namespace

SuspiciousChangeFinder::Reading SuspiciousChangeFinder::read(const HtmlSlices& html,
                                                             const QUrl& siteAddress)
{
    Reading reading;
    // The judge is needed only during the walk. The finished page is const behind a shared
    // pointer, so holders of it can share it without copying.
    reading.m_page =
        std::make_shared<const SuspiciousFinderPage>(readPage(html, Judge(siteAddress)));
    return reading;
}

QList<SuspiciousChange> SuspiciousChangeFinder::find(const PageLines& baseline,
                                                     const PageLines& changed,
                                                     const QUrl& siteAddress)
{
    // One tree at a time: a parsed page is many times its size.
    const Reading before = read(HtmlSlices(baseline.utf8()), siteAddress);
    const Reading after = read(HtmlSlices(changed.utf8()), siteAddress);
    // The changed page's lines go along because the offsets kept in its reading refer to its text.
    return compare(before, after, changed, siteAddress);
}

QList<SuspiciousChange> SuspiciousChangeFinder::compare(const Reading& baselineReading,
                                                        const Reading& changedReading,
                                                        const PageLines& changed,
                                                        const QUrl& siteAddress)
{
    using Kind = SuspiciousChange::Kind;
    const Judge judge(siteAddress);
    static const SuspiciousFinderPage kEmpty;
    const ParsedPage& before = baselineReading.m_page ? *baselineReading.m_page : kEmpty;
    const ParsedPage& after = changedReading.m_page ? *changedReading.m_page : kEmpty;

    // Counted, so that a second copy of something the baseline has once is new.
    QHash<QString, int> seen;
    for (const Element& element : before.watched)
        ++seen[element.key];
    for (const Candidate& candidate : before.candidates)
        ++seen[candidate.key];
    const auto isNew = [&seen](const QString& key) {
        auto it = seen.find(key);
        if (it != seen.end() && it.value() > 0) {
            --it.value();
            return false;
        }
        return true;
    };

    std::vector<std::pair<qsizetype, SuspiciousChange>> found;
    for (const Element& element : after.watched) {
        if (!isNew(element.key))
            continue;
        if (element.tag == QLatin1String("script") &&
            !element.attributes.contains(QStringLiteral("src"))) {
            // A script of a named kind says more than the calls it makes.
            const QList<SuspiciousChange> named = judge.scriptFindings(element.scriptText);
            if (!named.isEmpty()) {
                for (const SuspiciousChange& change : named)
                    found.emplace_back(element.offset, change);
                continue;
            }
        }
        SuspiciousChange change = judge.judge(element);
        if (change.isForeign() || change.isHidden() || !change.scriptCalls.isEmpty())
            found.emplace_back(element.offset, change);
    }

    std::vector<const Candidate*> burst;
    for (const Candidate& candidate : after.candidates) {
        if (!isNew(candidate.key))
            continue;
        if (candidate.countsForBurst)
            burst.push_back(&candidate);
        else
            found.emplace_back(candidate.offset, candidate.change);
    }
    if (burst.size() >= size_t(kLinkBurst)) {
        QStringList hosts;
        for (const Candidate* link : burst) {
            const QString host = link->change.foreignAddress.host();
            if (!hosts.contains(host) && hosts.size() < 3)
                hosts.append(host);
        }
        SuspiciousChange change;
        change.kind = Kind::HiddenLink;
        change.tag = QStringLiteral("a");
        change.detail = QStringLiteral("一次新增 %1 个外部链接（%2…）")
                            .arg(burst.size())
                            .arg(hosts.join(QStringLiteral("、")));
        found.emplace_back(burst.front()->offset, change);
    }

    // A title, keywords or description that gained a word of the list.
    for (const Heading& heading : after.headings) {
        QString was;
        for (const Heading& old : before.headings) {
            if (old.what == heading.what)
                was += old.text + QLatin1Char('\n');
        }
        if (was.contains(heading.text))
            continue;
        const QString word = InjectionWords::firstIn(heading.text);
        if (word.isEmpty() || was.contains(word, Qt::CaseInsensitive))
            continue;
        SuspiciousChange change;
        change.kind = Kind::SeoHijack;
        change.tag = heading.what == QLatin1String("标题") ? QStringLiteral("title")
                                                           : QStringLiteral("meta");
        change.detail =
            QStringLiteral("%1改为“%2”（含“%3”）").arg(heading.what, heading.text.left(80), word);
        found.emplace_back(heading.offset, change);
    }

    // Words of the list that came into the text, in sight, hidden or as a
    // link's text: a gambling site's words planted in the body where no
    // title shows them.
    QHash<QString, int> wordsBefore;
    for (const suspicious::PlantedWord& word : before.words)
        wordsBefore.insert(word.where + QLatin1Char('\x1f') + word.word, word.count);
    for (const suspicious::PlantedWord& word : after.words) {
        if (wordsBefore.value(word.where + QLatin1Char('\x1f') + word.word) >= word.count)
            continue;
        SuspiciousChange change;
        change.kind = Kind::SeoHijack;
        change.tag =
            word.where == QLatin1String("链接文字") ? QStringLiteral("a") : QStringLiteral("body");
        change.detail = QStringLiteral("%1新增“%2”：%3").arg(word.where, word.word, word.context);
        change.hiddenBy = word.how;
        found.emplace_back(word.offset, change);
    }

    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<SuspiciousChange> changes;
    changes.reserve(qsizetype(found.size()));
    for (auto& [offset, change] : found) {
        change.line = changed.lineAt(offset);
        changes.append(std::move(change));
    }
    return changes;
}
