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
        return !wanted.isEmpty() && mayBeVisible(wanted, matchCase) &&
               visible().contains(wanted, matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive);
    }

    bool matches(const QRegularExpression& expression)
    {
        return expression.match(source()).hasMatch() ||
               (m_page && expression.match(visible()).hasMatch());
    }

    QString listWord()
    {
        const QStringList words = InjectionWords::words();
        for (const QString& word : words) {
            // A word without letter case is looked for as a keyword is, in
            // the bytes; the others in the text, without regard to case.
            if (contains(word, word.toUpper() == word && word.toLower() == word))
                return word;
        }
        return {};
    }

private:
    // Whether the visible text could hold `wanted` although the source does
    // not: it is made of the source's own characters, the spaces it sets
    // apart and what entities stand for. A character the source lacks comes
    // only from an entity; a numeric one can be any character, a named one
    // none of the CJK ideographs or Hangul. Most "不包含" texts in Chinese have
    // a character the page has nowhere, which spares the page's parse.
    bool mayBeVisible(const QString& wanted, bool matchCase)
    {
        if (!m_numericEntities)
            m_numericEntities = source().contains(QLatin1StringView("&#"));
        if (*m_numericEntities)
            return true;
        for (const QChar c : wanted) {
            const char16_t u = c.unicode();
            if (((u >= 0x3400 && u <= 0x9FFF) || (u >= 0xAC00 && u <= 0xD7AF)) &&
                !source().contains(c, matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive))
                return false;
        }
        return true;
    }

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
    std::optional<bool> m_numericEntities;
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
