#pragma once

#include "Result.h"

#include <QJsonObject>
#include <QString>

// One thing a site's tamper check leaves out of the comparison: the lines
// that contain a text, the lines that match a regular expression (written
// "/expression/"), or the parts of the page that a simple selector picks (a
// tag, "#id", ".class", "[attr]", "[attr=value]", compounds of these, and
// descendants separated by spaces, as "div#news .count").
struct IgnoreRule
{
    enum class Kind
    {
        Lines, // `pattern` is a text, or "/expression/"
        Part,  // `pattern` is a selector
    };

    Kind kind = Kind::Lines;
    QString pattern;
    bool caseInsensitive = false;

    static IgnoreRule lines(const QString& pattern, bool caseInsensitive = false)
    {
        return {Kind::Lines, pattern, caseInsensitive};
    }
    static IgnoreRule part(const QString& selector) { return {Kind::Part, selector, false}; }

    bool isRegex() const
    {
        return kind == Kind::Lines && pattern.size() >= 2 && pattern.startsWith(QLatin1Char('/')) &&
               pattern.endsWith(QLatin1Char('/'));
    }
    // Fails on an empty pattern (Empty), a selector that does not parse
    // (BadForm) or a regular expression that does not compile
    // (BadExpression, with the expression engine's account); such a rule
    // ignores nothing.
    Result<void> validate() const;
    // The rule as the change window names it: "包含“访问量”的行",
    // "匹配 /\d+:\d+/ 的行", "页面部分 div.ad".
    QString label() const;

    QJsonObject toJson() const;
    static IgnoreRule fromJson(const QJsonObject& object);

    friend bool operator==(const IgnoreRule&, const IgnoreRule&) = default;
};
