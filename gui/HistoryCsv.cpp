/*
 * Turns history figures into CSV bytes. dailyUptime formats each day as a row of strings, table
 * joins the header and the rows, and field quotes a single value where it must; the text is built
 * as one QString and encoded once at the end.
 */
#include "HistoryCsv.h"

#include "HistoryText.h"

// A comma, a quote or a line break inside a value would otherwise end the cell or row early. For
// example a"b becomes "a""b", while a value without such characters comes back unchanged.
QString HistoryCsv::field(const QString& value)
{
    static const QString special = QStringLiteral(",\"\r\n");
    bool quote = false;
    for (const QChar c : value)
        quote = quote || special.contains(c);
    if (!quote)
        return value;
    QString quoted = value;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QByteArray HistoryCsv::table(const QStringList& header, const QList<QStringList>& rows)
{
    QString text;
    const auto addRow = [&text](const QStringList& values) {
        for (qsizetype i = 0; i < values.size(); ++i) {
            if (i > 0)
                text += QLatin1Char(',');
            text += field(values[i]);
        }
        text += QStringLiteral("\r\n");
    };
    addRow(header);
    for (const QStringList& row : rows)
        addRow(row);
    // The byte order mark is put in front after the encoding, as raw bytes, so that it is not
    // encoded a second time.
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

QByteArray HistoryCsv::dailyUptime(const QList<AggregatePoint>& days, const NamesOf& namesOf)
{
    const QStringList header = {
        QStringLiteral("日期"),           QStringLiteral("网站编号"),
        QStringLiteral("网站名称"),       QStringLiteral("网址"),
        QStringLiteral("检查次数"),       QStringLiteral("正常次数"),
        QStringLiteral("失败次数"),       QStringLiteral("可用率(%)"),
        QStringLiteral("最短响应(毫秒)"), QStringLiteral("平均响应(毫秒)"),
        QStringLiteral("最长响应(毫秒)"), QStringLiteral("无法访问次数"),
        QStringLiteral("内容异常次数"),
    };
    QList<QStringList> rows;
    rows.reserve(days.size());
    for (const AggregatePoint& day : days) {
        // Without a lookup function the name and address cells stay empty and the row is still
        // written.
        const SiteNames names = namesOf ? namesOf(day.site) : SiteNames{};
        // A negative percentage means there is none to show: its cell is left empty, not written
        // as 0.
        const double percent = day.figure.percent();
        // The values must keep the order of the header above, since nothing but position ties them
        // together.
        rows.append(QStringList{
            HistoryText::date(day.startMs), QString::number(day.site), names.name, names.url,
            QString::number(day.figure.checks), QString::number(day.figure.ups),
            QString::number(day.figure.downs),
            percent < 0 ? QString() : QString::number(percent, 'f', 3),
            QString::number(day.minMs, 'f', 0), QString::number(day.avgMs, 'f', 1),
            QString::number(day.maxMs, 'f', 0), QString::number(day.figure.unreachableDowns()),
            QString::number(day.figure.contentDowns)});
    }
    return table(header, rows);
}
