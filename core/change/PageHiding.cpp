/*
 * Decides from attributes and CSS text alone, without any layout, whether an element is out of
 * sight, and answers with a short text saying how; an empty text means no sign was found. Style
 * sheets go through hiddenSelectors first, and the map it builds is then passed to hiddenHow for
 * the elements. Both inline styles and sheet rules are judged by hidingDeclarations, so they
 * follow the same tests. Nothing is kept between calls except compiled patterns.
 */
#include "change/PageHiding.h"

#include <QRegularExpression>

#include <gumbo.h>

using suspicious::Attributes;

namespace {

// A length far to the left or above the page: "-999px", "-10000em".
bool offScreen(QString value)
{
    value = value.trimmed().toLower();
    // The unit is dropped, not converted, so "-100%" counts just as "-100px" does. A word such as
    // "auto" is stripped to nothing, fails to parse and is not off screen.
    value.remove(QRegularExpression(QStringLiteral("[a-z%]+$")));
    bool ok = false;
    const double number = value.toDouble(&ok);
    return ok && number <= -100;
}

} // namespace

bool PageHiding::tinyLength(QString value)
{
    value = value.trimmed().toLower();
    for (const char* unit : {"px", "pt", "em", "rem", "%"}) {
        if (value.endsWith(QLatin1String(unit))) {
            value.chop(qsizetype(qstrlen(unit)));
            break;
        }
    }
    bool ok = false;
    // The second trim allows a space before the unit, as in "0 px". Negative numbers and words
    // such as "auto" give false.
    const double number = value.trimmed().toDouble(&ok);
    return ok && number >= 0 && number <= 1;
}

QString PageHiding::hidingDeclarations(const QString& css)
{
    // Collected before any test, since a later declaration replaces an earlier one of the same
    // property: "display:none;display:block" ends as "block" and hides nothing.
    QHash<QString, QString> values;
    for (const QString& declaration : css.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype colon = declaration.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        // Lower case comes first, so that "!IMPORTANT" is removed too and "None !important"
        // compares equal to "none".
        QString value = declaration.mid(colon + 1).toLower();
        value.remove(QLatin1String("!important"));
        values.insert(declaration.left(colon).trimmed().toLower(), value.simplified());
    }
    const auto is = [&](const char* property, const char* value) {
        return values.value(QString::fromLatin1(property)) == QLatin1String(value);
    };
    if (is("display", "none"))
        return QStringLiteral("display:none");
    if (is("visibility", "hidden"))
        return QStringLiteral("visibility:hidden");
    const QString fontSize = values.value(QStringLiteral("font-size"));
    if (!fontSize.isEmpty() && tinyLength(fontSize) && fontSize.toDouble() < 1)
        return QStringLiteral("font-size:") + fontSize;
    // These properties count without looking at "position"; the first one far enough out is the
    // one reported.
    for (const char* side : {"left", "top", "text-indent", "margin-left", "margin-top"}) {
        const QString value = values.value(QString::fromLatin1(side));
        if (!value.isEmpty() && offScreen(value))
            return QString::fromLatin1(side) + QLatin1Char(':') + value;
    }
    // A tiny box hides its content only when it also clips it; otherwise the content spills out in
    // sight. "height:1px;overflow:hidden" is reported, "height:1px" alone is not.
    if (is("overflow", "hidden")) {
        for (const char* size : {"width", "height"}) {
            const QString value = values.value(QString::fromLatin1(size));
            if (!value.isEmpty() && tinyLength(value))
                return QString::fromLatin1(size) + QLatin1Char(':') + value +
                       QStringLiteral(";overflow:hidden");
        }
    }
    return {};
}

QHash<QString, QString> PageHiding::hiddenSelectors(const QString& styleText)
{
    QHash<QString, QString> hidden;
    static const QRegularExpression rule(QStringLiteral("([^{}]+)\\{([^}]*)\\}"));
    for (auto it = rule.globalMatch(styleText); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QString how = hidingDeclarations(match.captured(2));
        if (how.isEmpty())
            continue;
        for (QString selector : match.captured(1).split(QLatin1Char(','))) {
            selector = selector.trimmed();
            // Only a lone class or id is kept, because hiddenHow looks up single names. From ".x,
            // div.y{display:none}" just ".x" is entered.
            static const QRegularExpression simple(QStringLiteral("^[.#][\\w-]+$"));
            if (simple.match(selector).hasMatch())
                hidden.insert(selector, how);
        }
    }
    return hidden;
}

// The element must be an element or template node, as its union is read as one. The signs are
// tried in order: the hidden attribute, inline style, marquee height, then id and classes from the
// sheets. Ancestors are not looked at; the caller carries their hiding down.
QString PageHiding::hiddenHow(const GumboNode& element, const Attributes& attributes,
                              const QHash<QString, QString>& hiddenBySheet)
{
    const GumboElement& el = element.v.element;
    if (attributes.isEmpty() && el.tag != GUMBO_TAG_MARQUEE)
        return {}; // most elements of a page
    if (attributes.contains(QStringLiteral("hidden")))
        return QStringLiteral("hidden");
    const QString style = attributes.value(QStringLiteral("style"));
    QString how = style.isEmpty() ? QString() : hidingDeclarations(style);
    if (!how.isEmpty())
        return how;
    // A marquee needs no "overflow:hidden" for a tiny height to count, unlike the boxes in
    // hidingDeclarations.
    if (el.tag == GUMBO_TAG_MARQUEE) {
        const QString height = attributes.value(QStringLiteral("height"));
        if (!height.isEmpty() && tinyLength(height))
            return QStringLiteral("marquee height=") + height;
        // The property must start the style or follow a semicolon, so "line-height:1px" is not
        // taken for a height.
        static const QRegularExpression styleHeight(
            QStringLiteral("(?:^|;)\\s*height\\s*:\\s*([^;]+)"));
        const QRegularExpressionMatch match =
            styleHeight.match(attributes.value(QStringLiteral("style")).toLower());
        if (match.hasMatch() && tinyLength(match.captured(1)))
            return QStringLiteral("marquee height:") + match.captured(1).trimmed();
    }
    if (!hiddenBySheet.isEmpty()) {
        const QString id = attributes.value(QStringLiteral("id")).trimmed();
        if (!id.isEmpty() && hiddenBySheet.contains(QLatin1Char('#') + id))
            return QLatin1Char('#') + id + QLatin1Char(' ') +
                   hiddenBySheet.value(QLatin1Char('#') + id);
        // The first hidden class in attribute order is reported, such as ".x display:none".
        for (const QString& name : attributes.value(QStringLiteral("class"))
                                       .split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const auto it = hiddenBySheet.constFind(QLatin1Char('.') + name);
            if (it != hiddenBySheet.constEnd())
                return QLatin1Char('.') + name + QLatin1Char(' ') + it.value();
        }
    }
    return {};
}
