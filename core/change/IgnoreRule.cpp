/*
 * Checks a rule's pattern, words it for display and carries it to and from JSON. The kind decides
 * how the pattern is read. Since fromJson() takes any object without complaint, isValid() has to
 * be asked before a loaded pattern is used.
 */
#include "change/IgnoreRule.h"

#include "change/PageSelector.h"

#include <QRegularExpression>

bool IgnoreRule::isValid(QString* why) const
{
    const auto fail = [why](const QString& reason) {
        if (why)
            *why = reason;
        return false;
    };
    // Trimming serves this test only; the stored pattern keeps its outer spaces.
    if (pattern.trimmed().isEmpty())
        return fail(QStringLiteral("规则为空"));
    if (kind == Kind::Part) {
        if (!PageSelector::parse(pattern))
            return fail(QStringLiteral("无法识别的页面部分选择器"));
        return true;
    }
    if (isRegex()) {
        // Drops the two slashes, so `/\d+/` compiles as `\d+`. Case sensitivity is left out, as it
        // does not affect whether an expression compiles.
        const QRegularExpression expression(pattern.mid(1, pattern.size() - 2));
        if (!expression.isValid()) {
            return fail(QStringLiteral("正则表达式有误：%1").arg(expression.errorString()));
        }
    }
    return true;
}

QString IgnoreRule::label() const
{
    if (kind == Kind::Part)
        return QStringLiteral("页面部分 %1").arg(pattern);
    const QString caseNote = caseInsensitive ? QStringLiteral("（不区分大小写）") : QString();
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
    // Written only when true; fromJson() reads a missing key as false, so the rule comes back
    // equal.
    if (caseInsensitive)
        object.insert(QStringLiteral("caseInsensitive"), true);
    return object;
}

IgnoreRule IgnoreRule::fromJson(const QJsonObject& object)
{
    IgnoreRule rule;
    // An absent or unknown kind becomes Lines, and an absent pattern becomes empty, which
    // isValid() refuses.
    rule.kind = object.value(QStringLiteral("kind")).toString() == QLatin1String("part")
                    ? Kind::Part
                    : Kind::Lines;
    rule.pattern = object.value(QStringLiteral("pattern")).toString();
    rule.caseInsensitive = object.value(QStringLiteral("caseInsensitive")).toBool(false);
    return rule;
}
