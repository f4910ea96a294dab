#pragma once

#include "Result.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <utility>

// One more thing a site's page (or a port's first words) must or must not
// show, beside the keyword of web.ini, which stays the first "包含".
struct PageCondition
{
    enum class Kind
    {
        Contains,   // "包含": the text is there
        Excludes,   // "不包含": the text is not there
        Matches,    // "匹配": "/expression/" finds something
        NoListWord, // "不包含博彩等违规词": no word of the tamper word list is there
    };

    Kind kind = Kind::Contains;
    QString text;
    bool matchCase = true;

    static PageCondition contains(const QString& text, bool matchCase = true)
    {
        return {Kind::Contains, text, matchCase};
    }
    static PageCondition excludes(const QString& text, bool matchCase = true)
    {
        return {Kind::Excludes, text, matchCase};
    }
    static PageCondition matches(const QString& text, bool matchCase = true)
    {
        return {Kind::Matches, text, matchCase};
    }
    static PageCondition noListWord() { return {Kind::NoListWord, QString(), false}; }

    // Fails on an empty text (Empty), an expression not written between
    // slashes (BadForm) or one that does not compile (BadExpression, with the
    // expression engine's account), as the ignore rules are read.
    Result<void> validate() const;

    QJsonObject toJson() const;
    static PageCondition fromJson(const QJsonObject& object);

    friend bool operator==(const PageCondition&, const PageCondition&) = default;
};

// The HTTP statuses a site's answer may have: single codes and ranges,
// "200-399" (the default) or "200-399,401" for a page behind a login.
class StatusCodes
{
public:
    static constexpr const char* kDefault = "200-399";

    StatusCodes();
    // Fails with BadForm and the offending entry for anything but codes of
    // 100 to 999 and ranges of them whose start is not above their end.
    static Result<StatusCodes> parse(const QString& text);

    bool accepts(long status) const;
    // As written back: entries joined by commas, without spaces.
    QString text() const;
    bool isDefault() const;

    friend bool operator==(const StatusCodes&, const StatusCodes&) = default;

private:
    QList<std::pair<int, int>> m_ranges;
};

// A site's conditions on what its check gets: the extra conditions on the
// page, the accepted statuses, and when an answer counts as slow. Kept in
// sites.json with the site's other options; a file without them keeps the
// check as it was (the keyword, statuses below 400, never slow).
struct SiteConditions
{
    static constexpr int kMaxSlowAfterMs = 120000;
    static constexpr int kMaxSlowChecks = 10;

    QList<PageCondition> conditions;
    StatusCodes statusCodes;
    // A check whose answer took longer is slow; 0: never.
    int slowAfterMs = 0;
    // Slow checks in a row that send "响应慢".
    int slowChecksToAlert = 3;
    // A slow check is also a failure of the site.
    bool slowIsFailure = false;

    SiteConditions clamped() const;
    bool isDefault() const { return clamped() == SiteConditions(); }
    // Only what differs from the defaults is written.
    QJsonObject toJson() const;
    static SiteConditions fromJson(const QJsonObject& object);

    friend bool operator==(const SiteConditions&, const SiteConditions&) = default;
};
