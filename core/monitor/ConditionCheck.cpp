#include "monitor/ConditionCheck.h"

#include "change/InjectionWords.h"
#include "fetch/Page.h"
#include "fetch/VisibleText.h"

#include <QRegularExpression>

#include <optional>

namespace {

using Kind = PageCondition::Kind;

// What a check got, in the forms a condition is looked for in; the source
// text and the visible text are made at most once, and only when a
// condition needs them.
class Haystack
{
public:
    explicit Haystack(const Page* page, QString text = {}) : m_page(page)
    {
        if (!page)
            m_text = std::move(text);
    }

    bool contains(const QString& needle, bool matchCase)
    {
        // The keyword's own search: a GBK or UTF-8 page in its bytes, not decoded.
        if (m_page && matchCase) {
            if (m_page->containsText(needle))
                return true;
        } else if (source().contains(needle, matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive)) {
            return true;
        }
        if (!m_page)
            return false;
        const QString wanted = VisibleText::collapseSpaces(needle);
        return !wanted.isEmpty() &&
               visible().contains(wanted, matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive);
    }

    bool matches(const QRegularExpression& expression)
    {
        return expression.match(source()).hasMatch() ||
               (m_page && expression.match(visible()).hasMatch());
    }

    QString listWord()
    {
        const QString word = InjectionWords::firstIn(source());
        if (!word.isEmpty() || !m_page)
            return word;
        return InjectionWords::firstIn(visible());
    }

private:
    const QString& source()
    {
        if (!m_text)
            m_text = m_page->text();
        return *m_text;
    }
    const QString& visible()
    {
        if (!m_visible)
            m_visible = VisibleText::of(source());
        return *m_visible;
    }

    const Page* m_page;
    std::optional<QString> m_text;
    std::optional<QString> m_visible;
};

QRegularExpression expressionOf(const PageCondition& condition)
{
    return QRegularExpression(condition.text.mid(1, condition.text.size() - 2),
                              condition.matchCase ? QRegularExpression::NoPatternOption
                                                  : QRegularExpression::CaseInsensitiveOption);
}

QString failure(Haystack& haystack, const QList<PageCondition>& conditions, const QString& where)
{
    for (const PageCondition& condition : conditions) {
        if (!condition.validate())
            continue; // never stored; one typed by hand into the file is skipped
        switch (condition.kind) {
        case Kind::Contains:
            if (!haystack.contains(condition.text, condition.matchCase))
                return QStringLiteral(u"%1中没有“%2”").arg(where, condition.text);
            break;
        case Kind::Excludes:
            if (haystack.contains(condition.text, condition.matchCase))
                return QStringLiteral(u"%1中出现了“%2”").arg(where, condition.text);
            break;
        case Kind::Matches:
            if (!haystack.matches(expressionOf(condition)))
                return QStringLiteral(u"%1中没有与 %2 匹配的内容").arg(where, condition.text);
            break;
        case Kind::NoListWord:
            if (const QString word = haystack.listWord(); !word.isEmpty())
                return QStringLiteral(u"%1中出现了违规词“%2”").arg(where, word);
            break;
        }
    }
    return {};
}

} // namespace

QString ConditionCheck::firstFailure(const Page& page, const QList<PageCondition>& conditions)
{
    if (conditions.isEmpty())
        return {};
    Haystack haystack(&page);
    return failure(haystack, conditions, QStringLiteral(u"页面"));
}

QString ConditionCheck::firstFailure(const QByteArray& received,
                                     const QList<PageCondition>& conditions)
{
    if (conditions.isEmpty())
        return {};
    Haystack haystack(nullptr, QString::fromUtf8(received));
    return failure(haystack, conditions, QStringLiteral(u"服务器发来的内容"));
}

bool ConditionCheck::enoughToJudge(const QByteArray& received, const QString& keyword,
                                   const QList<PageCondition>& conditions)
{
    if (!keyword.isEmpty() && !received.contains(keyword.toUtf8()))
        return false;
    Haystack haystack(nullptr, QString::fromUtf8(received));
    bool negative = false;
    for (const PageCondition& condition : conditions) {
        if (!condition.validate())
            continue;
        switch (condition.kind) {
        case Kind::Contains:
            if (!haystack.contains(condition.text, condition.matchCase))
                return false;
            break;
        case Kind::Matches:
            if (!haystack.matches(expressionOf(condition)))
                return false;
            break;
        case Kind::Excludes:
        case Kind::NoListWord:
            negative = true;
            break;
        }
    }
    return !negative || received.contains('\n');
}
