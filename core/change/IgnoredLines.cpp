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

// The byte ranges of the parts that the selectors choose, in page order.
void addPartRanges(const HtmlTree& tree, const QList<std::pair<int, PageSelector>>& selectors,
                   std::vector<Range>& ranges)
{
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
            path.push_back({&el, HtmlTree::tagOf(node)});
            for (const auto& [rule, selector] : selectors) {
                if (el.original_tag.length == 0 || !selects(selector, path))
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
    QString text;
    std::optional<QRegularExpression> expression;
    Qt::CaseSensitivity sensitivity;

    bool matches(const QString& line) const
    {
        return expression ? expression->match(line).hasMatch() : line.contains(text, sensitivity);
    }
};

// The line rules in the site's order. Those that can be are also joined into
// one expression that passes over the lines none of them ignores (almost
// all) in one match instead of one per rule.
class LineRules
{
public:
    // `pattern` is the rule as a group of the joined expression; empty for a
    // rule always tried on its own.
    void add(LineRule rule, const QString& pattern)
    {
        m_rules.push_back({std::move(rule), !pattern.isEmpty()});
        if (!pattern.isEmpty())
            m_patterns.append(pattern);
    }
    bool isEmpty() const { return m_rules.empty(); }

    void prepare()
    {
        if (m_patterns.size() < 2)
            return;
        // A back reference counts its groups, which joining renumbers.
        static const QRegularExpression numbered(
            QStringLiteral(R"(\\[1-9gk]|\(\?(?:P[=>]|\||\(|R|[-+]?\d|&))"));
        for (const QString& pattern : std::as_const(m_patterns)) {
            if (numbered.match(pattern).hasMatch())
                return;
        }
        QRegularExpression any(m_patterns.join(QLatin1Char('|')));
        any.optimize();
        if (any.isValid())
            m_any = std::move(any);
    }

    int ruleOf(QByteArrayView line) const
    {
        if (m_rules.empty())
            return -1;
        const QString text = QString::fromUtf8(line);
        const bool joinedMatch = !m_any || m_any->match(text).hasMatch();
        for (const auto& [rule, joined] : m_rules) {
            if ((joinedMatch || !joined) && rule.matches(text))
                return rule.index;
        }
        return -1;
    }

private:
    std::vector<std::pair<LineRule, bool>> m_rules; // with whether it is in the joined one
    QStringList m_patterns;
    std::optional<QRegularExpression> m_any;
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
        if (!rule.isValid())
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
                {i, {}, std::move(expression), Qt::CaseSensitive},
                (rule.caseInsensitive ? QStringLiteral("(?i:") : QStringLiteral("(?-i:")) +
                    pattern + QLatin1Char(')'));
        } else {
            // Case folding without case is left to QString, whose folding
            // the expression's need not share.
            lineRules.add({i, rule.pattern, std::nullopt,
                           rule.caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive},
                          rule.caseInsensitive
                              ? QString()
                              : QStringLiteral("(?-i:") + QRegularExpression::escape(rule.pattern) +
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
