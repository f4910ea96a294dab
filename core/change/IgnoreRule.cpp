/*
 * Checks an ignore rule, words it for display and carries it to and from JSON. fromJson() takes
 * whatever it finds, so a loaded rule needs validate() before its pattern is used, as
 * IgnoredLines::apply does.
 */
#include "change/IgnoreRule.h"

#include "change/PageSelector.h"

#include <QRegularExpression>

Result<void> IgnoreRule::validate() const
{
    if (pattern.trimmed().isEmpty())
        return Error{ErrorKind::Empty, {}};
    if (kind == Kind::Part) {
        if (!PageSelector::parse(pattern))
            return Error{ErrorKind::BadForm, pattern};
        return {};
    }
    if (isRegex()) {
        // Takes off the two slashes: "/\d+/" has 5 characters, and mid(1, 3) leaves "\d+".
        const QRegularExpression expression(pattern.mid(1, pattern.size() - 2));
        if (!expression.isValid())
            return Error{ErrorKind::BadExpression, expression.errorString()};
    }
    return {};
}

QString IgnoreRule::label() const
{
    if (kind == Kind::Part)
        return QStringLiteral("页面部分 %1").arg(pattern);
    const QString caseNote = caseInsensitive ? QStringLiteral("（不区分大小写）") : QString();
    // Both texts go into one arg() call, so a "%2" inside the pattern stays as written.
    if (isRegex())
        return QStringLiteral("匹配 %1 的行%2").arg(pattern, caseNote);
    return QStringLiteral("包含“%1”的行%2").arg(pattern, caseNote);
}

QJsonObject IgnoreRule::toJson() const
{
    QJsonObject object{
        {QStringLiteral("kind"),
         kind == Kind::Part ? QStringLiteral("part") : QStringLiteral("lines")},
        {QStringLiteral("pattern"), pattern},
    };
    // Written only when set, as fromJson() reads a missing key as false.
    if (caseInsensitive)
        object.insert(QStringLiteral("caseInsensitive"), true);
    return object;
}

IgnoreRule IgnoreRule::fromJson(const QJsonObject& object)
{
    IgnoreRule rule;
    // Any kind but "part", even a missing one, becomes Lines.
    rule.kind = object.value(QStringLiteral("kind")).toString() == QLatin1String("part")
                    ? Kind::Part
                    : Kind::Lines;
    rule.pattern = object.value(QStringLiteral("pattern")).toString();
    rule.caseInsensitive = object.value(QStringLiteral("caseInsensitive")).toBool(false);
    return rule;
}
