/*
 * Puts history figures, times, channel names and store states into the Chinese text shown to the
 * operator. The functions keep no state and depend on their arguments, apart from the local time
 * zone used for dates. notice chooses the message by status first and by problem second, and hands
 * a disabled history on to problem.
 */
#include "HistoryText.h"

#include <QDateTime>

// A negative percentage is the sign for no data and must be caught before formatting, or it would
// be shown as a figure.
QString HistoryText::percent(const UptimeFigure& figure)
{
    const double value = figure.percent();
    if (value < 0)
        return QStringLiteral("无数据");
    return QStringLiteral("%1%").arg(value, 0, 'f', 3);
}

QString HistoryText::time(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString HistoryText::date(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd"));
}

// Shows the larger units and drops the smaller ones: seconds disappear from one hour up. For
// example 93784000 ms is 93784 s, which gives 1 day, 26 % 24 = 2 hours and 1563 % 60 = 3 minutes;
// the 4 seconds left are not shown. Negative input counts as 0.
QString HistoryText::duration(qint64 ms)
{
    qint64 seconds = std::max<qint64>(0, ms / 1000);
    const qint64 days = seconds / 86400;
    const qint64 hours = seconds / 3600 % 24;
    const qint64 minutes = seconds / 60 % 60;
    // Reduced last, because the days, hours and minutes above are worked out from the full number
    // of seconds.
    seconds %= 60;
    if (days > 0)
        return QStringLiteral("%1 天 %2 小时 %3 分").arg(days).arg(hours).arg(minutes);
    if (hours > 0)
        return QStringLiteral("%1 小时 %2 分").arg(hours).arg(minutes);
    if (minutes > 0)
        return QStringLiteral("%1 分 %2 秒").arg(minutes).arg(seconds);
    return QStringLiteral("%1 秒").arg(seconds);
}

QString HistoryText::problem(HistoryProblem problem, const QString& detail)
{
    QString text;
    switch (problem) {
    case HistoryProblem::None:
        return {};
    case HistoryProblem::ReadOnly:
        text = QStringLiteral(
            "无法写入历史记录文件 history.sqlite（文件夹只读），本次运行不保存历史，监控照常进行");
        break;
    case HistoryProblem::DiskFull:
        text = QStringLiteral(
            "磁盘已满，无法创建历史记录文件 history.sqlite，本次运行不保存历史，监控照常进行");
        break;
    case HistoryProblem::NewerSchema:
        // Returns at once, so the detail is not added to this message.
        return QStringLiteral(
            "历史记录文件 history.sqlite 由较新版本的程序创建，本次运行不保存历史，监控照常进行");
    case HistoryProblem::Damaged:
        text = QStringLiteral("历史记录文件 history.sqlite 已损坏且无法改名移开，"
                              "本次运行不保存历史，监控照常进行");
        break;
    case HistoryProblem::CannotOpen:
    case HistoryProblem::CannotWrite:
    case HistoryProblem::MovedAside:
        text =
            QStringLiteral("无法打开历史记录文件 history.sqlite，本次运行不保存历史，监控照常进行");
        break;
    }
    // Both values go into one arg call, so a "%1" or "%2" inside the detail is kept as text and
    // not taken for a placeholder.
    return detail.isEmpty() ? text : QStringLiteral("%1（%2）").arg(text, detail);
}

QString HistoryText::notice(HistoryStatus status, HistoryProblem problem, const QString& detail)
{
    const auto withDetail = [&detail](const QString& text) {
        return detail.isEmpty() ? text : QStringLiteral("%1（%2）").arg(text, detail);
    };
    switch (status) {
    case HistoryStatus::Closed:
        return {};
    case HistoryStatus::Disabled:
        return HistoryText::problem(problem, detail);
    case HistoryStatus::Stalled:
        // The file was open: what fails is the writing, and it is tried again.
        switch (problem) {
        case HistoryProblem::DiskFull:
            return withDetail(QStringLiteral("磁盘已满，暂时无法写入历史记录文件 history.sqlite，"
                                             "新的记录先留在内存中，腾出空间后自动写入"));
        case HistoryProblem::ReadOnly:
            return withDetail(QStringLiteral("历史记录文件 history.sqlite 现在不可写入，"
                                             "新的记录先留在内存中，可以写入后自动写入"));
        default:
            return withDetail(QStringLiteral("暂时无法写入历史记录文件 history.sqlite，"
                                             "新的记录先留在内存中，稍后自动重试"));
        }
    case HistoryStatus::Ready:
        // Here the detail is the new name of the damaged file and belongs inside the sentence, not
        // in brackets after it.
        if (problem == HistoryProblem::MovedAside)
            return QStringLiteral("历史记录文件 history.sqlite 已损坏，已改名为 %1 留存，"
                                  "并新建了历史记录文件")
                .arg(detail);
        if (problem == HistoryProblem::CannotWrite)
            return withDetail(
                QStringLiteral("有一条历史记录无法写入 history.sqlite，已略过，其余记录照常保存"));
        return {};
    }
    return {};
}

QString HistoryText::channel(const QString& channel)
{
    if (channel == QLatin1String("mail") || channel == QLatin1String("email"))
        return QStringLiteral("邮件");
    if (channel == QLatin1String("webhook") || channel == QLatin1String("robot"))
        return QStringLiteral("群机器人");
    // The alert windows' robots are numbered: "robot2" is the second one.
    if (channel.startsWith(QLatin1String("robot"))) {
        // The number is what follows the five letters of "robot": "robot2" gives 2. Zero, a
        // negative number or other text fails the test, and the channel's own name is returned
        // below.
        bool numbered = false;
        const int number = channel.mid(5).toInt(&numbered);
        if (numbered && number > 0)
            return QStringLiteral("群机器人 %1").arg(number);
    }
    return channel;
}
