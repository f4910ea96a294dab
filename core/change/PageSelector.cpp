/*
 * Parses a small subset of CSS selectors and tests elements against it. The text is cut at white
 * space outside brackets, and each part becomes a compound of tag, id, classes and attributes,
 * kept in written order. One part that cannot be read makes the whole selector fail, so no
 * half-understood selector comes out. Matching looks at a single element and a single compound;
 * relating several compounds to nested elements is up to the caller.
 */
#include "change/PageSelector.h"

namespace {

// The last test lets both halves of a surrogate pair through, so characters beyond 16 bits stay
// whole in a name.
bool nameCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_') ||
           c.unicode() > 0x7f;
}

// Reads a name at `at`; empty when none starts there.
QString readName(const QString& text, qsizetype& at)
{
    const qsizetype start = at;
    while (at < text.size() && nameCharacter(text.at(at)))
        ++at;
    return text.mid(start, at - start);
}

// For example, div#main.a.b[lang="en"] gives tag div, id main, classes a and b, and attribute lang
// with value en.
std::optional<PageSelector::Compound> parseCompound(const QString& text)
{
    PageSelector::Compound compound;
    qsizetype at = 0;
    // A leading * leaves the tag empty, which matches() takes as any tag. Further on, * is refused
    // like other unknown characters.
    if (at < text.size() && text.at(at) == QLatin1Char('*'))
        ++at;
    else if (at < text.size() && nameCharacter(text.at(at)))
        compound.tag = readName(text, at).toLower();
    while (at < text.size()) {
        const QChar c = text.at(at++);
        if (c == QLatin1Char('#') || c == QLatin1Char('.')) {
            const QString name = readName(text, at);
            if (name.isEmpty())
                return std::nullopt;
            if (c == QLatin1Char('#'))
                compound.id = name;
            else
                compound.classes.append(name);
        } else if (c == QLatin1Char('[')) {
            const qsizetype close = text.indexOf(QLatin1Char(']'), at);
            if (close < 0)
                return std::nullopt;
            const QString inside = text.mid(at, close - at);
            at = close + 1;
            const qsizetype equals = inside.indexOf(QLatin1Char('='));
            const QString name = (equals < 0 ? inside : inside.left(equals)).trimmed().toLower();
            qsizetype nameEnd = 0;
            // The name has to be readable to its end, which also refuses operators other than
            // plain =: [href^=x] leaves "href^" before the equals sign.
            if (name.isEmpty() || readName(name, nameEnd) != name)
                return std::nullopt;
            // Unset for [alt], which asks only that the attribute exists; [alt=] sets an empty
            // text, which the attribute must then equal.
            std::optional<QString> value;
            if (equals >= 0) {
                QString v = inside.mid(equals + 1).trimmed();
                // The size test keeps a lone quote from counting as both its opening and closing
                // mark.
                if (v.size() >= 2 &&
                    (v.front() == QLatin1Char('"') || v.front() == QLatin1Char('\'')) &&
                    v.back() == v.front())
                    v = v.mid(1, v.size() - 2);
                value = v;
            }
            compound.attributes.append({name, value});
        } else {
            // Combinators and pseudo-classes such as > and :hover end here.
            return std::nullopt;
        }
    }
    return compound;
}

} // namespace

// Compares exactly, while parsing has lowered tag and attribute names, so the caller must pass
// both in lower case. Parts left empty ask for nothing, so a bare * matches every element.
bool PageSelector::Compound::matches(const QString& elementTag,
                                     const QHash<QString, QString>& elementAttributes) const
{
    if (!tag.isEmpty() && tag != elementTag)
        return false;
    if (!id.isEmpty() && elementAttributes.value(QStringLiteral("id")).trimmed() != id)
        return false;
    if (!classes.isEmpty()) {
        const QStringList has = elementAttributes.value(QStringLiteral("class"))
                                    .split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // The element may have further classes, in whatever order.
        for (const QString& name : classes) {
            if (!has.contains(name))
                return false;
        }
    }
    for (const auto& [name, value] : attributes) {
        const auto it = elementAttributes.constFind(name);
        if (it == elementAttributes.constEnd() || (value && it.value() != *value))
            return false;
    }
    return true;
}

std::optional<PageSelector> PageSelector::parse(const QString& text)
{
    PageSelector selector;
    // Spaces inside brackets belong to the attribute, not between compounds.
    QString part;
    // A stray ] takes this below 0; later spaces then join the part, and parseCompound() refuses
    // it at that bracket.
    int depth = 0;
    const auto flush = [&]() {
        // An empty part counts as success, so leading, trailing and repeated spaces do no harm.
        if (part.isEmpty())
            return true;
        const std::optional<Compound> compound = parseCompound(part);
        part.clear();
        if (!compound)
            return false;
        selector.m_compounds.append(*compound);
        return true;
    };
    for (const QChar c : text) {
        if (c == QLatin1Char('['))
            ++depth;
        else if (c == QLatin1Char(']'))
            --depth;
        if (c.isSpace() && depth == 0) {
            if (!flush())
                return std::nullopt;
        } else {
            part += c;
        }
    }
    // The last part has no space after it to flush it. Text of nothing but spaces gets this far
    // without a compound and is refused.
    if (!flush() || selector.m_compounds.isEmpty())
        return std::nullopt;
    return selector;
}
