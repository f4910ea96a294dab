#include "change/IgnoredLines.h"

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

QHash<QString, QString> attributesOf(const GumboElement& element)
{
    QHash<QString, QString> attributes;
    for (unsigned i = 0; i < element.attributes.length; ++i) {
        const auto* attr = static_cast<const GumboAttribute*>(element.attributes.data[i]);
        attributes.insert(QString::fromUtf8(attr->name).toLower(), QString::fromUtf8(attr->value));
    }
    return attributes;
}

QString tagOf(const GumboNode* node)
{
    const GumboElement& el = node->v.element;
    if (el.tag == GUMBO_TAG_UNKNOWN) {
        GumboStringPiece name = el.original_tag;
        gumbo_tag_from_original_text(&name);
        return QString::fromUtf8(name.data, qsizetype(name.length)).toLower();
    }
    return QString::fromUtf8(gumbo_normalized_tagname(el.tag));
}

bool isElement(const GumboNode* node)
{
    return node && (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE);
}

// Descendant combinators only: matching each compound at the nearest
// ancestor that fits is never wrong.
bool selects(const PageSelector& selector, const GumboNode* node)
{
    const QList<PageSelector::Compound>& compounds = selector.compounds();
    qsizetype at = compounds.size() - 1;
    if (!compounds.at(at).matches(tagOf(node), attributesOf(node->v.element)))
        return false;
    for (const GumboNode* up = node->parent; at > 0 && isElement(up); up = up->parent) {
        if (compounds.at(at - 1).matches(tagOf(up), attributesOf(up->v.element)))
            --at;
    }
    return at == 0;
}

// The byte ranges of the parts that the selectors choose, in page order.
std::vector<Range> partRanges(const QByteArray& utf8,
                              const QList<std::pair<int, PageSelector>>& selectors)
{
    std::vector<Range> ranges;
    if (selectors.isEmpty())
        return ranges;
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;
    GumboOutput* output = gumbo_parse_with_options(&options, utf8.constData(), size_t(utf8.size()));
    std::vector<const GumboNode*> stack{output->document};
    while (!stack.empty()) {
        const GumboNode* node = stack.back();
        stack.pop_back();
        const GumboVector* children = nullptr;
        if (node->type == GUMBO_NODE_DOCUMENT) {
            children = &node->v.document.children;
        } else if (isElement(node)) {
            const GumboElement& el = node->v.element;
            children = &el.children;
            for (const auto& [rule, selector] : selectors) {
                if (el.original_tag.length == 0 || !selects(selector, node))
                    continue;
                const qsizetype start = qsizetype(el.start_pos.offset);
                qsizetype end =
                    qsizetype(el.end_pos.offset) + qsizetype(el.original_end_tag.length);
                end = std::max(end, start + qsizetype(el.original_tag.length));
                ranges.push_back({start, std::min(end, utf8.size()), rule});
                children = nullptr; // all that is inside goes with it
                break;
            }
        }
        if (children) {
            for (unsigned i = children->length; i > 0; --i)
                stack.push_back(static_cast<const GumboNode*>(children->data[i - 1]));
        }
    }
    gumbo_destroy_output(&options, output);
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

IgnoredLines IgnoredLines::apply(const PageLines& lines, const QList<IgnoreRule>& rules)
{
    IgnoredLines result;
    QList<std::pair<int, PageSelector>> selectors;
    std::vector<LineRule> lineRules;
    for (int i = 0; i < rules.size(); ++i) {
        const IgnoreRule& rule = rules.at(i);
        if (!rule.isValid())
            continue;
        if (rule.kind == IgnoreRule::Kind::Part) {
            selectors.append({i, *PageSelector::parse(rule.pattern)});
        } else if (rule.isRegex()) {
            QRegularExpression expression(rule.pattern.mid(1, rule.pattern.size() - 2),
                                          rule.caseInsensitive
                                              ? QRegularExpression::CaseInsensitiveOption
                                              : QRegularExpression::NoPatternOption);
            expression.optimize();
            lineRules.push_back({i, {}, std::move(expression), Qt::CaseSensitive});
        } else {
            lineRules.push_back({i, rule.pattern, std::nullopt,
                                 rule.caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive});
        }
    }
    if (selectors.isEmpty() && lineRules.empty()) {
        result.m_compared = lines.utf8();
        return result;
    }
    const auto lineRuleOf = [&](QByteArrayView line) {
        if (lineRules.empty())
            return -1;
        const QString text = QString::fromUtf8(line);
        for (const LineRule& rule : lineRules) {
            if (rule.matches(text))
                return rule.index;
        }
        return -1;
    };

    const QByteArray& utf8 = lines.utf8();
    const std::vector<Range> parts = partRanges(utf8, selectors);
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
    if (lineRules.empty()) {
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
