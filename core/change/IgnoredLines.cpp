#include "change/IgnoredLines.h"

#include "change/HtmlSlices.h"
#include "change/HtmlTree.h"
#include "change/PageLines.h"
#include "change/PageSelector.h"

#include <QHash>
#include <QRegularExpression>

#include <gumbo.h>

#include <algorithm>
#include <optional>

namespace {

struct Range
{
    qsizetype start;
    qsizetype end;
    int rule;
};

// An element on the path from the page's root, with its tag read once
// however many selectors ask.
struct ElementFacts
{
    const GumboElement* element;
    QString tag;
    QStringList keys; // filled in only for an index of many selectors
};

// The value of the attribute `name` (lower case), or null when it has none.
// The parser keeps attribute names as written.
const char* attributeValue(const GumboElement& element, const char* name)
{
    for (unsigned i = 0; i < element.attributes.length; ++i) {
        const auto* attr = static_cast<const GumboAttribute*>(element.attributes.data[i]);
        if (qstricmp(attr->name, name) == 0)
            return attr->value;
    }
    return nullptr;
}

// Read straight from the parsed element: most elements fail at the first
// test, and none of them need a copy of every attribute.
bool compoundMatches(const PageSelector::Compound& compound, const ElementFacts& facts)
{
    if (!compound.tag.isEmpty() && compound.tag != facts.tag)
        return false;
    const GumboElement& element = *facts.element;
    if (!compound.id.isEmpty()) {
        const char* id = attributeValue(element, "id");
        if (!id || QString::fromUtf8(id).trimmed() != compound.id)
            return false;
    }
    if (!compound.classes.isEmpty()) {
        const char* value = attributeValue(element, "class");
        if (!value)
            return false;
        const QStringList has =
            QString::fromUtf8(value).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString& name : compound.classes) {
            if (!has.contains(name))
                return false;
        }
    }
    for (const auto& [name, wanted] : compound.attributes) {
        const char* value = attributeValue(element, name.toUtf8().constData());
        if (!value || (wanted && QString::fromUtf8(value) != *wanted))
            return false;
    }
    return true;
}

// Descendant combinators only: matching each compound at the nearest
// ancestor that fits is never wrong. `path` runs from the outermost element
// to the one being matched.
bool selects(const PageSelector& selector, const std::vector<ElementFacts>& path)
{
    const QList<PageSelector::Compound>& compounds = selector.compounds();
    qsizetype at = compounds.size() - 1;
    if (!compoundMatches(compounds.at(at), path.back()))
        return false;
    for (size_t up = path.size() - 1; at > 0 && up > 0; --up) {
        if (compoundMatches(compounds.at(at - 1), path[up - 1]))
            --at;
    }
    return at == 0;
}

// What an element offers a compound's quickest test: its tag, its id and
// each of its classes, as "t<tag>", "#<id>" and ".<class>".
QStringList keysOf(const ElementFacts& facts)
{
    QStringList keys;
    if (!facts.tag.isEmpty())
        keys.append(QLatin1Char('t') + facts.tag);
    if (const char* id = attributeValue(*facts.element, "id")) {
        const QString trimmed = QString::fromUtf8(id).trimmed();
        if (!trimmed.isEmpty())
            keys.append(QLatin1Char('#') + trimmed);
    }
    if (const char* value = attributeValue(*facts.element, "class")) {
        for (const QString& name :
             QString::fromUtf8(value).split(QLatin1Char(' '), Qt::SkipEmptyParts))
            keys.append(QLatin1Char('.') + name);
    }
    return keys;
}

// The key an element must have for `compound` to match it, or empty when
// no single one is needed.
QString keyOf(const PageSelector::Compound& compound)
{
    if (!compound.id.isEmpty())
        return QLatin1Char('#') + compound.id;
    if (!compound.classes.isEmpty())
        return QLatin1Char('.') + compound.classes.constFirst();
    if (!compound.tag.isEmpty())
        return QLatin1Char('t') + compound.tag;
    return {};
}

// The selectors by the key their last compound needs of the element and the
// one their first needs of an ancestor, so that an element is tried only
// against those that can choose it, however many rules the site has: a
// site's hundreds of "div.adN span" leave a page's thousands of spans alone.
class SelectorIndex
{
public:
    // Below this many selectors, trying each costs less than the keys.
    static constexpr qsizetype kFewSelectors = 32;

    explicit SelectorIndex(const QList<std::pair<int, PageSelector>>& selectors)
        : m_used(selectors.size() >= kFewSelectors)
    {
        for (qsizetype i = 0; i < selectors.size(); ++i) {
            const QList<PageSelector::Compound>& compounds = selectors.at(i).second.compounds();
            const QString last = m_used ? keyOf(compounds.constLast()) : QString();
            if (last.isEmpty()) {
                m_any.append(i);
                continue;
            }
            Entry& entry = m_byLast[last];
            const QString first = compounds.size() > 1 ? keyOf(compounds.constFirst()) : QString();
            if (first.isEmpty())
                entry.alone.append(i);
            else
                entry.byAncestor[first].append(i);
        }
    }

    bool used() const { return m_used; }

    // The selectors (their places in the list, in order) that may choose the
    // element at the end of `path`; the elements' keys are filled in when used().
    const QList<qsizetype>& candidates(const std::vector<ElementFacts>& path)
    {
        m_candidates = m_any;
        if (!m_used)
            return m_candidates;
        for (const QString& key : path.back().keys) {
            const auto entry = m_byLast.constFind(key);
            if (entry == m_byLast.cend())
                continue;
            m_candidates += entry->alone;
            if (entry->byAncestor.isEmpty())
                continue;
            for (size_t up = 0; up + 1 < path.size(); ++up) {
                for (const QString& above : path[up].keys) {
                    if (const auto hit = entry->byAncestor.constFind(above);
                        hit != entry->byAncestor.cend())
                        m_candidates += *hit;
                }
            }
        }
        std::sort(m_candidates.begin(), m_candidates.end());
        m_candidates.erase(std::unique(m_candidates.begin(), m_candidates.end()),
                           m_candidates.end());
        return m_candidates;
    }

private:
    struct Entry
    {
        QList<qsizetype> alone;
        QHash<QString, QList<qsizetype>> byAncestor;
    };

    bool m_used;
    QHash<QString, Entry> m_byLast;
    QList<qsizetype> m_any;
    QList<qsizetype> m_candidates;
};

// The byte ranges of the parts that the selectors choose, in page order.
void addPartRanges(const HtmlTree& tree, const QList<std::pair<int, PageSelector>>& selectors,
                   std::vector<Range>& ranges)
{
    SelectorIndex index(selectors);
    const qsizetype size = tree.pageSize();
    struct Step
    {
        const GumboNode* node;
        size_t depth; // elements around it
    };
    std::vector<ElementFacts> path;
    std::vector<Step> stack{{tree.document(), 0}};
    while (!stack.empty()) {
        const auto [node, depth] = stack.back();
        stack.pop_back();
        const GumboVector* children = nullptr;
        size_t childDepth = depth;
        if (node->type == GUMBO_NODE_DOCUMENT) {
            children = &node->v.document.children;
        } else if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) {
            const GumboElement& el = node->v.element;
            children = &el.children;
            childDepth = depth + 1;
            path.resize(depth);
            path.push_back({&el, HtmlTree::tagOf(node), {}});
            if (index.used())
                path.back().keys = keysOf(path.back());
            for (const qsizetype candidate :
                 el.original_tag.length == 0 ? QList<qsizetype>() : index.candidates(path)) {
                const auto& [rule, selector] = selectors.at(candidate);
                if (!selects(selector, path))
                    continue;
                // In a slice, a part opened again goes on from the slice's
                // start; one still open at its end goes to the end.
                const qsizetype start = tree.pageOffset(el.start_pos.offset);
                qsizetype end =
                    tree.pageOffset(el.end_pos.offset) + qsizetype(el.original_end_tag.length);
                if (!tree.isReopened(el.start_pos.offset))
                    end = std::max(end, start + qsizetype(el.original_tag.length));
                ranges.push_back({start, std::min(end, size), rule});
                children = nullptr; // all that is inside goes with it
                break;
            }
        }
        if (children) {
            for (unsigned i = children->length; i > 0; --i)
                stack.push_back({static_cast<const GumboNode*>(children->data[i - 1]), childDepth});
        }
    }
}

// The byte ranges of the parts that the selectors choose, in page order.
std::vector<Range> partRanges(const HtmlSlices& html,
                              const QList<std::pair<int, PageSelector>>& selectors)
{
    std::vector<Range> ranges;
    html.forEach([&](const HtmlTree& tree) { addPartRanges(tree, selectors, ranges); });
    std::sort(ranges.begin(), ranges.end(),
              [](const Range& a, const Range& b) { return a.start < b.start; });
    return ranges;
}

struct LineRule
{
    int index;
    QString text; // case-folded when without case
    std::optional<QRegularExpression> expression;
    bool folded;

    bool matches(const QString& line, const QString& foldedLine) const
    {
        if (expression)
            return expression->match(line).hasMatch();
        return (folded ? foldedLine : line).contains(text);
    }
};

// The line rules in the site's order. They are also joined into two
// expressions, one over the line as it is and one over the line case-folded
// once (texts without case: QString's folding, the very one its comparison
// without case uses), that pass over the lines none of them ignores (almost
// all) in one match each instead of one per rule.
class LineRules
{
public:
    // `pattern` is the rule as a group of a joined expression; empty for a
    // rule always tried on its own.
    void add(LineRule rule, const QString& pattern)
    {
        const bool folded = rule.folded;
        m_rules.push_back({std::move(rule), !pattern.isEmpty()});
        if (pattern.isEmpty())
            return;
        (folded ? m_foldedPatterns : m_patterns).append(pattern);
    }
    bool isEmpty() const { return m_rules.empty(); }

    void prepare()
    {
        m_any = joined(m_patterns);
        m_anyFolded = joined(m_foldedPatterns);
        m_joinedAll = true;
        for (auto& [rule, joined] : m_rules) {
            if (joined && !(rule.folded ? m_anyFolded : m_any))
                joined = false;
            m_joinedAll = m_joinedAll && joined;
            m_folds = m_folds || rule.folded;
        }
    }

    int ruleOf(QByteArrayView line) const
    {
        if (m_rules.empty())
            return -1;
        const QString text = QString::fromUtf8(line);
        const QString folded = m_folds ? text.toCaseFolded() : QString();
        const bool hit = m_any && m_any->match(text).hasMatch();
        const bool foldedHit = m_anyFolded && m_anyFolded->match(folded).hasMatch();
        if (m_joinedAll && !hit && !foldedHit)
            return -1;
        for (const auto& [rule, joined] : m_rules) {
            if (joined && !(rule.folded ? foldedHit : hit))
                continue;
            if (rule.matches(text, folded))
                return rule.index;
        }
        return -1;
    }

private:
    static std::optional<QRegularExpression> joined(const QStringList& patterns)
    {
        if (patterns.isEmpty())
            return std::nullopt;
        // A back reference counts its groups, which joining renumbers.
        static const QRegularExpression numbered(
            QStringLiteral(R"(\\[1-9gk]|\(\?(?:P[=>]|\||\(|R|[-+]?\d|&))"));
        for (const QString& pattern : patterns) {
            if (numbered.match(pattern).hasMatch())
                return std::nullopt;
        }
        QRegularExpression any(patterns.join(QLatin1Char('|')));
        any.optimize();
        if (!any.isValid())
            return std::nullopt;
        return any;
    }

    std::vector<std::pair<LineRule, bool>> m_rules; // with whether it is in a joined one
    QStringList m_patterns;
    QStringList m_foldedPatterns;
    std::optional<QRegularExpression> m_any;
    std::optional<QRegularExpression> m_anyFolded;
    bool m_joinedAll = false;
    bool m_folds = false;
};

} // namespace

QList<int> IgnoredLines::rulesUsed() const
{
    QList<int> used;
    for (const int rule : m_ruleOfLine) {
        if (rule >= 0 && !used.contains(rule))
            used.append(rule);
    }
    std::sort(used.begin(), used.end());
    return used;
}

IgnoredLines IgnoredLines::apply(const PageLines& lines, const QList<IgnoreRule>& rules,
                                 const HtmlSlices* html)
{
    IgnoredLines result;
    QList<std::pair<int, PageSelector>> selectors;
    LineRules lineRules;
    for (int i = 0; i < rules.size(); ++i) {
        const IgnoreRule& rule = rules.at(i);
        if (!rule.validate())
            continue;
        if (rule.kind == IgnoreRule::Kind::Part) {
            selectors.append({i, *PageSelector::parse(rule.pattern)});
        } else if (rule.isRegex()) {
            const QString pattern = rule.pattern.mid(1, rule.pattern.size() - 2);
            QRegularExpression expression(pattern, rule.caseInsensitive
                                                       ? QRegularExpression::CaseInsensitiveOption
                                                       : QRegularExpression::NoPatternOption);
            expression.optimize();
            lineRules.add(
                {i, {}, std::move(expression), false},
                (rule.caseInsensitive ? QStringLiteral("(?i:") : QStringLiteral("(?-i:")) +
                    pattern + QLatin1Char(')'));
        } else {
            // Without case, both sides are folded by QString: the
            // expression's own folding need not be the same.
            const QString text = rule.caseInsensitive ? rule.pattern.toCaseFolded() : rule.pattern;
            lineRules.add({i, text, std::nullopt, rule.caseInsensitive},
                          QStringLiteral("(?-i:") + QRegularExpression::escape(text) +
                              QLatin1Char(')'));
        }
    }
    if (selectors.isEmpty() && lineRules.isEmpty()) {
        result.m_compared = lines.utf8();
        return result;
    }
    lineRules.prepare();
    const auto lineRuleOf = [&](QByteArrayView line) { return lineRules.ruleOf(line); };

    const QByteArray& utf8 = lines.utf8();
    std::vector<Range> parts;
    if (!selectors.isEmpty()) {
        if (html && html->utf8().size() == utf8.size()) {
            parts = partRanges(*html, selectors);
        } else {
            const HtmlSlices own(utf8);
            parts = partRanges(own, selectors);
        }
    }
    result.m_ruleOfLine.assign(size_t(lines.count()), -1);
    for (const Range& part : parts) {
        const int first = lines.lineAt(part.start);
        const int last = lines.lineAt(std::max(part.start, part.end - 1));
        for (int line = first; line <= last && line > 0; ++line)
            result.m_ruleOfLine[size_t(line - 1)] = part.rule;
    }

    // The text with the parts cut out, then without the lines the other rules ignore.
    QByteArray cut;
    if (parts.empty()) {
        cut = utf8;
    } else {
        cut.reserve(utf8.size());
        qsizetype from = 0;
        for (const Range& part : parts) {
            if (part.start > from)
                cut.append(utf8.constData() + from, part.start - from);
            from = std::max(from, part.end);
        }
        if (from < utf8.size())
            cut.append(utf8.constData() + from, utf8.size() - from);
    }
    if (lineRules.isEmpty()) {
        result.m_compared = std::move(cut);
    } else if (parts.empty()) {
        // Nothing cut out: the kept lines are the page's, each matched once.
        result.m_compared.reserve(utf8.size());
        for (qsizetype i = 0; i < lines.count(); ++i) {
            const int rule = lineRuleOf(lines.line(i));
            result.m_ruleOfLine[size_t(i)] = rule;
            if (rule >= 0)
                continue;
            result.m_compared.append(lines.line(i));
            result.m_compared.append('\n');
        }
    } else {
        const PageLines kept(std::move(cut));
        result.m_compared.reserve(kept.utf8().size());
        for (qsizetype i = 0; i < kept.count(); ++i) {
            if (lineRuleOf(kept.line(i)) >= 0)
                continue;
            result.m_compared.append(kept.line(i));
            result.m_compared.append('\n');
        }
        for (qsizetype i = 0; i < lines.count(); ++i) {
            if (result.m_ruleOfLine[size_t(i)] < 0)
                result.m_ruleOfLine[size_t(i)] = lineRuleOf(lines.line(i));
        }
    }
    result.m_ignoresAny = std::any_of(result.m_ruleOfLine.cbegin(), result.m_ruleOfLine.cend(),
                                      [](int rule) { return rule >= 0; });
    return result;
}
