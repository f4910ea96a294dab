/*
 * Holds a site's own rules for a good answer: conditions on the page, the accepted statuses and
 * the limits for slowness, with their conversion to and from JSON. SiteConditions::fromJson() is
 * lenient, since the file may be edited by hand: it uses PageCondition::validate() and
 * StatusCodes::parse() to sort out what cannot be used and carries on with the rest. Numbers pass
 * through clamped() both when read and when written, so neither direction lets one out of its
 * range.
 */
#include "sites/SiteConditions.h"

#include "change/IgnoreRule.h"

#include <QJsonArray>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {
const QString kKind = QStringLiteral("kind");
const QString kText = QStringLiteral("text");
const QString kIgnoreCase = QStringLiteral("ignoreCase");
const QString kConditions = QStringLiteral("conditions");
const QString kStatusCodes = QStringLiteral("statusCodes");
const QString kSlowAfter = QStringLiteral("slowAfterMs");
const QString kSlowChecks = QStringLiteral("slowChecksToAlert");
const QString kSlowIsFailure = QStringLiteral("slowIsFailure");

// Both directions of the JSON conversion search this table. A kind without a row here would be
// written with no kind at all, and a changed word would no longer match conditions already stored.
constexpr std::pair<PageCondition::Kind, const char*> kKindKeys[] = {
    {PageCondition::Kind::Contains, "contains"},
    {PageCondition::Kind::Excludes, "excludes"},
    {PageCondition::Kind::Matches, "matches"},
    {PageCondition::Kind::NoListWord, "noListWord"},
};

// Rounds up, so 2.1 becomes 3; a number in quotes gives the fallback. The cut to 1e9 comes before
// the cast, because converting a double too large for an int is undefined.
int wholeNumber(const QJsonValue& value, int fallback)
{
    if (!value.isDouble() || !std::isfinite(value.toDouble()))
        return fallback;
    return static_cast<int>(std::ceil(std::clamp(value.toDouble(), -1e9, 1e9)));
}

bool isCode(int code)
{
    return code >= 100 && code <= 999;
}

// A whole number of digits only: "2OO" or "+200" is no status.
std::optional<int> codeOf(const QString& text)
{
    const QString t = text.trimmed();
    // At most three digits are let through, so toInt() cannot overflow.
    if (t.isEmpty() || t.size() > 3 ||
        !std::all_of(t.begin(), t.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    const int code = t.toInt();
    // "099" passes the digit check but is 99, below the lowest code, and is refused here.
    return isCode(code) ? std::optional<int>(code) : std::nullopt;
}
} // namespace

Result<void> PageCondition::validate() const
{
    // This kind carries no text of its own, so there is nothing to check.
    if (kind == Kind::NoListWord)
        return {};
    if (text.trimmed().isEmpty())
        return Error{ErrorKind::Empty, {}};
    if (kind == Kind::Matches) {
        const IgnoreRule rule = IgnoreRule::lines(text, !matchCase);
        // The pattern must be one that IgnoreRule takes for a regular expression; a plain text is
        // refused for this kind, and a bad expression is reported by the rule's own check.
        if (!rule.isRegex())
            return Error{ErrorKind::BadForm, text};
        return rule.validate();
    }
    return {};
}

QJsonObject PageCondition::toJson() const
{
    QJsonObject object;
    for (const auto& [k, key] : kKindKeys)
        if (k == kind)
            object.insert(kKind, QLatin1String(key));
    if (kind != Kind::NoListWord) {
        // The case setting is stored the other way round and only when case is ignored, so a
        // condition without that key matches case.
        object.insert(kText, text);
        if (!matchCase)
            object.insert(kIgnoreCase, true);
    }
    return object;
}

PageCondition PageCondition::fromJson(const QJsonObject& object)
{
    PageCondition condition;
    const QString key = object.value(kKind).toString();
    // A word not in the table leaves the kind that a new PageCondition starts with.
    for (const auto& [k, name] : kKindKeys)
        if (key == QLatin1String(name))
            condition.kind = k;
    if (condition.kind == Kind::NoListWord)
        return noListWord();
    condition.text = object.value(kText).toString();
    condition.matchCase = !object.value(kIgnoreCase).toBool(false);
    return condition;
}

StatusCodes::StatusCodes() : m_ranges{{200, 399}} {}

Result<StatusCodes> StatusCodes::parse(const QString& text)
{
    StatusCodes codes;
    // The constructor has put in 200-399, which would otherwise stay accepted beside the ranges
    // given.
    codes.m_ranges.clear();
    // Chinese punctuation as typed with a Chinese input method.
    QString normal = text;
    // After this only commas and hyphens are left to handle: "200～299，401" becomes "200-299,401"
    // and ends as the ranges 200 to 299 and 401 to 401.
    normal.replace(u'，', u',').replace(u'、', u',').replace(u'－', u'-').replace(u'—', u'-');
    normal.replace(u'~', u'-').replace(u'～', u'-');
    const QStringList entries = normal.split(u',', Qt::SkipEmptyParts);
    for (const QString& entry : entries) {
        if (entry.trimmed().isEmpty())
            continue;
        // Split at the first hyphen only: "200-299-300" leaves "299-300" as the upper end, which
        // is not a number, so the entry is refused.
        const qsizetype dash = entry.indexOf(u'-');
        std::optional<int> from;
        std::optional<int> to;
        if (dash < 0) {
            from = to = codeOf(entry);
        } else {
            from = codeOf(entry.left(dash));
            to = codeOf(entry.mid(dash + 1));
        }
        // One bad entry refuses the whole list, and the error names it. A range written backwards,
        // such as "399-200", is bad too.
        if (!from || !to || *from > *to)
            return Error{ErrorKind::BadForm, entry.trimmed()};
        codes.m_ranges.append({*from, *to});
    }
    // Reached for an empty text or one of commas and blanks; fromJson() below relies on it to keep
    // the default when the key is absent.
    if (codes.m_ranges.isEmpty())
        return Error{ErrorKind::Empty, {}};
    return codes;
}

bool StatusCodes::accepts(long status) const
{
    // Both ends belong to the range. As ranges start at 100 or above, a status of 0, when no
    // answer came, is not accepted.
    return std::any_of(m_ranges.begin(), m_ranges.end(), [status](const auto& range) {
        return status >= range.first && status <= range.second;
    });
}

QString StatusCodes::text() const
{
    // The ranges keep the order they were given in and are not merged; parse() reads the result
    // back into the same ranges.
    QStringList entries;
    for (const auto& [from, to] : m_ranges)
        entries.append(from == to ? QString::number(from)
                                  : QStringLiteral("%1-%2").arg(from).arg(to));
    return entries.join(u',');
}

bool StatusCodes::isDefault() const
{
    return *this == StatusCodes();
}

SiteConditions SiteConditions::clamped() const
{
    SiteConditions c = *this;
    // A negative threshold becomes 0, and at least one slow check is needed before an alert.
    c.slowAfterMs = std::clamp(slowAfterMs, 0, kMaxSlowAfterMs);
    c.slowChecksToAlert = std::clamp(slowChecksToAlert, 1, kMaxSlowChecks);
    return c;
}

QJsonObject SiteConditions::toJson() const
{
    const SiteConditions c = clamped();
    const SiteConditions defaults;
    QJsonObject object;
    if (!c.conditions.isEmpty()) {
        QJsonArray list;
        for (const PageCondition& condition : c.conditions)
            list.append(condition.toJson());
        object.insert(kConditions, list);
    }
    if (!c.statusCodes.isDefault())
        object.insert(kStatusCodes, c.statusCodes.text());
    if (c.slowAfterMs != defaults.slowAfterMs)
        object.insert(kSlowAfter, c.slowAfterMs);
    if (c.slowChecksToAlert != defaults.slowChecksToAlert)
        object.insert(kSlowChecks, c.slowChecksToAlert);
    if (c.slowIsFailure)
        object.insert(kSlowIsFailure, true);
    return object;
}

SiteConditions SiteConditions::fromJson(const QJsonObject& object)
{
    const SiteConditions defaults;
    SiteConditions c;
    for (const QJsonValue& value : object.value(kConditions).toArray()) {
        const PageCondition condition = PageCondition::fromJson(value.toObject());
        // A condition edited by hand into one that cannot hold is left out:
        // it would fail the site for a reason the operator never chose.
        if (condition.validate())
            c.conditions.append(condition);
    }
    // A list edited by hand that cannot be read keeps the default.
    if (const Result<StatusCodes> codes = StatusCodes::parse(object.value(kStatusCodes).toString()))
        c.statusCodes = *codes;
    c.slowAfterMs = wholeNumber(object.value(kSlowAfter), defaults.slowAfterMs);
    c.slowChecksToAlert = wholeNumber(object.value(kSlowChecks), defaults.slowChecksToAlert);
    c.slowIsFailure = object.value(kSlowIsFailure).toBool(false);
    // Clamped last, so that numbers out of range in the file are corrected before anything uses
    // them.
    return c.clamped();
}
