#pragma once

#include "history/HistoryRecords.h"

#include <QString>

// How the history's figures read in the windows, the tool tip and the CSV.
class HistoryText
{
public:
    // "99.924%", or "无数据" when the period holds no counted check.
    static QString percent(const UptimeFigure& figure);
    // "2026-06-15 12:34:56" in local time.
    static QString time(qint64 ms);
    static QString date(qint64 ms);
    // "1 天 2 小时 3 分", "4 分 5 秒", "12 秒".
    static QString duration(qint64 ms);
    // How an alert was sent: "邮件", "群机器人 2", or the channel's own name.
    static QString channel(const QString& channel);
    // The status-bar message for a history that could not be opened.
    static QString problem(HistoryProblem problem, const QString& detail);
    // What the operator is told of the history's state: why it is not kept,
    // why writing waits, a damaged file moved aside, a record left out;
    // empty when all is well.
    static QString notice(HistoryStatus status, HistoryProblem problem, const QString& detail);
};
