/*
 * Builds the status page as one string, from top to bottom: head and style, count tiles, groups,
 * present outages, lowest uptimes, expiries. The page is drawn from the overview and the options
 * alone. Ages and remaining days are counted from the overview's own time, not from the clock, so
 * the same input gives the same page. Small helpers make the cells and rows, and escape the names,
 * addresses and reasons they put in. Placeholders are filled in each fragment before it is
 * appended, so text already on the page is not searched for them again.
 */
#include "StatusPage.h"

#include <QStringList>

namespace {

// Text that comes from a site or a group passes through here once, just before it enters the
// markup. A name such as "A<B" becomes "A&lt;B"; escaping it a second time would show the entity
// itself.
QString esc(const QString& text)
{
    return text.toHtmlEscaped();
}

// A negative percentage stands for no figure and gives a dash. Otherwise two decimals are kept, so
// 99.5 reads "99.50%".
QString percentText(double percent)
{
    return percent < 0 ? QStringLiteral("—") : QString::number(percent, 'f', 2) + u'%';
}

// Returns finished markup with its texts already escaped, so callers insert it as it is. The group
// and the address are left out when empty, and the group also when the page shows no groups.
QString siteCell(const SiteOverview& o, SiteId id, bool groups)
{
    // An id the overview doesn't know gives an empty cell; the caller's row keeps its other
    // columns.
    const SiteOverview::Site* s = o.site(id);
    if (!s)
        return QString();
    QString cell = QStringLiteral("<b>%1</b>").arg(esc(s->name));
    if (groups && !s->group.isEmpty())
        cell += QStringLiteral(" <span class=\"g\">%1</span>").arg(esc(s->group));
    if (!s->url.isEmpty())
        cell += QStringLiteral("<br><span class=\"u\">%1</span>").arg(esc(s->url));
    return cell;
}

// The seven cells stand in the order of the groups' table header in html(): a column added or
// moved here has to change there too.
QString countsRow(const QString& title, const SiteOverview::Counts& c)
{
    return QStringLiteral(
               "<tr><td>%1</td><td>%2</td><td class=\"ok\">%3</td><td class=\"bad\">%4</td>"
               "<td class=\"bad\">%5</td><td class=\"warn\">%6</td><td>%7</td></tr>")
        .arg(esc(title))
        .arg(c.sites)
        .arg(c.up)
        .arg(c.atFault)
        .arg(c.tampered)
        .arg(c.slow)
        .arg(c.notWatched);
}

// The class names are those the fragments in this file use, so renaming one means changing both
// places. The text must stay plain ASCII because html() reads it as Latin-1, which is why the
// Chinese fonts go by their English names.
const char* const kStyle =
    "body{font-family:\"Noto Sans CJK SC\",\"Microsoft YaHei\",\"PingFang SC\",sans-serif;"
    "margin:0;padding:12px;color:#222;background:#f4f7fc;}"
    "h1{font-size:1.4em;margin:0 0 4px;}h2{font-size:1.1em;margin:18px 0 6px;}"
    ".at{color:#666;font-size:.9em;margin:0 0 12px;}"
    ".tiles{display:flex;flex-wrap:wrap;gap:8px;}"
    ".tile{background:#fff;border-radius:6px;padding:8px 12px;min-width:90px;flex:1;}"
    ".tile b{display:block;font-size:1.6em;}"
    "table{border-collapse:collapse;width:100%;background:#fff;}"
    "td,th{border:1px solid #dde;padding:4px 6px;text-align:left;vertical-align:top;"
    "word-break:break-all;}"
    "th{background:#e8eef8;}.ok{color:#080;}.bad{color:#c00;}.warn{color:#b60;}"
    ".g{color:#555;font-size:.85em;}.u{color:#666;font-size:.85em;}"
    ".none{color:#666;}";

} // namespace

// Shows the two largest units and drops the rest: 1625 minutes are 1 day and 27 % 24 = 3 hours,
// and the 5 minutes left over are not shown.
QString StatusPage::lasting(const QDateTime& from, const QDateTime& to)
{
    // Whole minutes only, so 59 seconds give 0. A start later than the end also counts as 0 rather
    // than as a negative time.
    const qint64 minutes = std::max<qint64>(0, from.secsTo(to) / 60);
    const qint64 days = minutes / (24 * 60);
    const qint64 hours = minutes / 60 % 24;
    if (days > 0)
        return QStringLiteral("%1 天 %2 小时").arg(days).arg(hours);
    if (hours > 0)
        return QStringLiteral("%1 小时 %2 分钟").arg(hours).arg(minutes % 60);
    return QStringLiteral("%1 分钟").arg(minutes);
}

QString StatusPage::html(const SiteOverview& o, const Options& options)
{
    QString h;
    h += QStringLiteral("<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
                        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                        "<title>网站运行状态</title><style>");
    h += QLatin1String(kStyle);
    h += QStringLiteral("</style></head><body>\n<h1>网站运行状态</h1>\n");
    h += QStringLiteral("<p class=\"at\">更新时间：%1</p>\n")
             .arg(o.at.toString(QStringLiteral("yyyy-MM-dd HH:mm")));

    const SiteOverview::Counts& c = o.all;
    h += QStringLiteral("<div class=\"tiles\">");
    // The title and the class go in unescaped, which holds as long as callers pass fixed words and
    // no text from a site.
    const auto tile = [&h](const QString& title, int n, const char* cls) {
        h += QStringLiteral("<div class=\"tile %1\"><b>%2</b>%3</div>")
                 .arg(QLatin1String(cls))
                 .arg(n)
                 .arg(title);
    };
    tile(QStringLiteral("网站"), c.sites, "");
    tile(QStringLiteral("正常"), c.up, "ok");
    tile(QStringLiteral("异常"), c.atFault, "bad");
    tile(QStringLiteral("有木马"), c.tampered, "bad");
    tile(QStringLiteral("响应慢"), c.slow, "warn");
    tile(QStringLiteral("未监控"), c.notWatched, "");
    h += QStringLiteral("</div>\n");

    if (options.groups && !o.groups.isEmpty()) {
        h += QStringLiteral("<h2>分组</h2>\n<table><tr><th>分组</th><th>网站</th><th>正常</th>"
                            "<th>异常</th><th>有木马</th><th>响应慢</th><th>未监控</th></tr>\n");
        // Sites without a group are counted under an empty name, which gets a label of its own
        // here.
        for (const auto& [name, counts] : o.groups)
            h += countsRow(name.isEmpty() ? QStringLiteral("未分组") : name, counts) + u'\n';
        h += QStringLiteral("</table>\n");
    }

    h += QStringLiteral("<h2>当前故障</h2>\n");
    // Until the history has been read an empty list proves nothing, so this test comes before the
    // one for no outages.
    if (!o.historyRead) {
        h += QStringLiteral("<p class=\"none\">正在读取历史记录…</p>\n");
    } else if (o.outages.isEmpty()) {
        h += QStringLiteral("<p class=\"none\">没有网站处于故障中</p>\n");
    } else {
        h += QStringLiteral("<table><tr><th>网站</th><th>故障开始</th><th>已持续</th>");
        // The reason column depends on the same option here and in the rows below; both must agree
        // or the cells slip out of line with the header.
        h += options.reasons ? QStringLiteral("<th>原因</th></tr>\n") : QStringLiteral("</tr>\n");
        for (const SiteOverview::Outage& out : o.outages) {
            // One call fills all three placeholders in a single pass, so a "%2" within a site's
            // name stays plain text. Chained calls would take it for a placeholder.
            h += QStringLiteral("<tr><td>%1</td><td class=\"bad\">%2</td><td>%3</td>")
                     .arg(siteCell(o, out.site, options.groups),
                          out.since.toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                          lasting(out.since, o.at));
            if (options.reasons)
                h += QStringLiteral("<td>%1</td>").arg(esc(out.reason));
            h += QStringLiteral("</tr>\n");
        }
        h += QStringLiteral("</table>\n");
    }

    // In the order of the overview's `worst` lists, which the loop reads by the same index.
    const QString periods[3] = {QStringLiteral("24 小时"), QStringLiteral("7 天"),
                                QStringLiteral("30 天")};
    for (int p = 0; p < 3; ++p) {
        h += QStringLiteral("<h2>可用率最低（%1）</h2>\n").arg(periods[p]);
        if (!o.historyRead) {
            h += QStringLiteral("<p class=\"none\">正在读取历史记录…</p>\n");
            continue;
        }
        // An empty list is reported as full uptime for every site, so the history test above has
        // to come first.
        if (o.worst[p].isEmpty()) {
            h += QStringLiteral("<p class=\"none\">全部网站可用率 100%</p>\n");
            continue;
        }
        h += QStringLiteral("<table><tr><th>网站</th><th>可用率</th></tr>\n");
        for (const SiteOverview::Uptime& u : o.worst[p])
            h += QStringLiteral("<tr><td>%1</td><td class=\"bad\">%2</td></tr>\n")
                     .arg(siteCell(o, u.site, options.groups), percentText(u.percent));
        h += QStringLiteral("</table>\n");
    }

    h += QStringLiteral("<h2>30 天内到期</h2>\n");
    if (o.expiring.isEmpty()) {
        h += QStringLiteral("<p class=\"none\">没有证书或域名在 30 天内到期</p>\n");
    } else {
        h += QStringLiteral("<table><tr><th>网站</th><th>到期项目</th><th>到期日</th>"
                            "<th>剩余</th></tr>\n");
        for (const SiteOverview::Expiry& e : o.expiring) {
            // Calendar days in local time, not spans of 24 hours: at 23:00 an expiry at 01:00 next
            // day is 1 day away. The end is turned into local time first, so that this count and
            // the date shown agree.
            const qint64 days = o.at.date().daysTo(e.ends.toLocalTime().date());
            h += QStringLiteral(
                     "<tr><td>%1</td><td>%2</td><td>%3</td><td class=\"%4\">%5</td></tr>\n")
                     .arg(siteCell(o, e.site, options.groups),
                          e.domain ? QStringLiteral("域名") : QStringLiteral("证书"),
                          e.ends.toLocalTime().toString(QStringLiteral("yyyy-MM-dd")),
                          days <= 7 ? QStringLiteral("bad") : QStringLiteral("warn"),
                          days < 0 ? QStringLiteral("已过期") : QStringLiteral("%1 天").arg(days));
        }
        h += QStringLiteral("</table>\n");
    }
    h += QStringLiteral("</body></html>\n");
    return h;
}
