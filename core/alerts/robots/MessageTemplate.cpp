/*
 * Replaces {{name}} placeholders in the operator's text with an alert's values. fill() and
 * fillJson() share replaced() and differ in whether a value is escaped for JSON. A new placeholder
 * needs an entry in names() as well as a branch in value(), because replaced() consults the list
 * first.
 */
#include "alerts/robots/MessageTemplate.h"

#include "alerts/AlertTexts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>

QStringList MessageTemplate::names()
{
    return {QStringLiteral("site"), QStringLiteral("status"), QStringLiteral("reason"),
            QStringLiteral("time"), QStringLiteral("link"),   QStringLiteral("title"),
            QStringLiteral("text")};
}

QString MessageTemplate::value(const AlertMessage& message, const QString& name)
{
    if (name == QLatin1String("site"))
        return message.site;
    if (name == QLatin1String("status"))
        return message.status;
    if (name == QLatin1String("reason"))
        return message.reason;
    if (name == QLatin1String("time"))
        return AlertTexts::timeText(message.at);
    if (name == QLatin1String("link"))
        return message.link;
    if (name == QLatin1String("title"))
        return message.subject;
    if (name == QLatin1String("text"))
        return message.text;
    return QString();
}

namespace {

QString replaced(const QString& text, const AlertMessage& message, int longest,
                 QString (*escape)(const QString&))
{
    static const QRegularExpression placeholder(QStringLiteral("\\{\\{\\s*([a-z]+)\\s*\\}\\}"));
    const QStringList known = MessageTemplate::names();
    QString out;
    qsizetype from = 0;
    for (auto it = placeholder.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // An unknown name stays in the text as written: `from` does not move, so the next copy
        // includes it.
        if (!known.contains(m.captured(1)))
            continue;
        out += text.mid(from, m.capturedStart() - from);
        QString v = MessageTemplate::value(message, m.captured(1));
        // Shortening comes before escaping, so the cut cannot split an escape sequence and the
        // limit counts the value's own characters. A limit of 0 leaves the value untouched.
        if (longest > 0)
            v = MessageTemplate::shortened(v, longest);
        out += escape ? escape(v) : v;
        from = m.capturedEnd();
    }
    return out + text.mid(from);
}

QString jsonEscaped(const QString& value)
{
    // The JSON text of the string, without its quotes.
    const QByteArray quoted =
        QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact); // ["…"]
    // Drops [" and "] from the ends: a"b is serialized as ["a\"b"], 8 bytes, of which the middle 4
    // are kept.
    return QString::fromUtf8(quoted.mid(2, quoted.size() - 4));
}

} // namespace

QString MessageTemplate::fill(const QString& text, const AlertMessage& message, int longest)
{
    return replaced(text, message, longest, nullptr);
}

QString MessageTemplate::fillJson(const QString& text, const AlertMessage& message, int longest)
{
    return replaced(text, message, longest, &jsonEscaped);
}

QString MessageTemplate::shortened(const QString& value, int length)
{
    // Line breaks and runs of spaces become single spaces even when nothing is cut.
    const QString flat = value.simplified();
    if (flat.size() <= length)
        return flat;
    // The ellipsis counts towards the limit: with 35, 34 characters are kept. qMax matters because
    // left() with a negative count returns the whole string.
    return flat.left(qMax(length - 1, 0)) + u'…';
}
