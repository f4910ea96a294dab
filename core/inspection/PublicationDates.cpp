#include "inspection/PublicationDates.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// Sites began to be put on the web in the nineties; an older "date" is a
// number that looks like one (a document number, a telephone number).
constexpr int kFirstYear = 1990;

const QRegularExpression& fullDate()
{
    // 2027-01-04, 2027/1/4, 2027.01.04, 2027年1月4日; no digit around it, so
    // that a longer number is not read as a date.
    static const QRegularExpression re(
        QStringLiteral("(?<![0-9])((?:19|20)[0-9]{2})\\s*(?:([-/.])|年)\\s*([0-9]{1,2})\\s*"
                       "(?:(?(2)\\2|月))\\s*([0-9]{1,2})(?![0-9])(?:\\s*日)?"));
    return re;
}

const QRegularExpression& shortDate()
{
    // A news list's date without its year: "[01-04]", "【01-04】", "(01/04)",
    // or "1月4日". A bare "01-04" outside brackets is too often something else
    // (a range, a part number) to be counted.
    static const QRegularExpression re(
        QStringLiteral("(?:[\\[【(（]\\s*([0-9]{1,2})\\s*[-/.]\\s*([0-9]{1,2})\\s*[\\]】)）])"
                       "|(?:(?<![0-9年])([0-9]{1,2})\\s*月\\s*([0-9]{1,2})\\s*日)"));
    return re;
}

// The page's clock: a date told as today's, or followed by the day of the week.
bool isClock(const QString& text, qsizetype start, qsizetype end)
{
    static const QRegularExpression before(QStringLiteral(
        "(?:今天是|今日|今天|当前时间|现在时间|现在是|当前日期|日期[:：])\\s*[:：]?\\s*$"));
    static const QRegularExpression after(
        QStringLiteral("^\\s*[,，]?\\s*(?:星期|礼拜|周)[一二三四五六日天]"));
    const qsizetype from = std::max<qsizetype>(0, start - 12);
    if (before.match(text.mid(from, start - from)).hasMatch()) {
        return true;
    }
    return after.match(text.mid(end, 12)).hasMatch();
}

std::optional<QDate> withoutYear(int month, int day, QDate today)
{
    QDate date(today.year(), month, day);
    if (!date.isValid()) {
        // 29 February named in a year that has none: the last year that had one
        // is too far to guess; the day is not read.
        return std::nullopt;
    }
    if (date > today) {
        date = QDate(today.year() - 1, month, day);
    }
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

} // namespace

QList<QDate> PublicationDates::all(const QString& visibleText, QDate today)
{
    QList<QDate> dates;
    // Where full dates were found, so that the short form does not read the
    // "01-04" inside "2027-01-04" again.
    QList<std::pair<qsizetype, qsizetype>> taken;
    auto it = fullDate().globalMatch(visibleText);
    while (it.hasNext()) {
        const auto m = it.next();
        taken.append({m.capturedStart(), m.capturedEnd()});
        if (isClock(visibleText, m.capturedStart(), m.capturedEnd())) {
            continue;
        }
        const QDate date(m.captured(1).toInt(), m.captured(3).toInt(), m.captured(4).toInt());
        if (date.isValid() && date.year() >= kFirstYear && date <= today) {
            dates.append(date);
        }
    }
    auto shortIt = shortDate().globalMatch(visibleText);
    while (shortIt.hasNext()) {
        const auto m = shortIt.next();
        const bool inside = std::any_of(taken.cbegin(), taken.cend(), [&](const auto& span) {
            return m.capturedStart() < span.second && m.capturedEnd() > span.first;
        });
        if (inside || isClock(visibleText, m.capturedStart(), m.capturedEnd())) {
            continue;
        }
        const bool bracketed = m.capturedLength(1) > 0;
        const int month = (bracketed ? m.captured(1) : m.captured(3)).toInt();
        const int day = (bracketed ? m.captured(2) : m.captured(4)).toInt();
        if (const auto date = withoutYear(month, day, today)) {
            dates.append(*date);
        }
    }
    return dates;
}

std::optional<QDate> PublicationDates::newest(const QString& visibleText, QDate today)
{
    const QList<QDate> dates = all(visibleText, today);
    if (dates.isEmpty()) {
        return std::nullopt;
    }
    return *std::max_element(dates.cbegin(), dates.cend());
}
