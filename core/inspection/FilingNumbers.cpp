/*
 * Finds ICP filing numbers, public-security filing numbers and site codes in a page's HTML, and
 * words what is wrong with them in Chinese. read() flattens the parsed tree into text runs in
 * document order, joins them into one string, matches the patterns against it, and maps each
 * filing number back to the runs it covers to judge its links. findings() needs no HTML: it
 * compares one such result with an earlier one and with the expected site code.
 */
#include "inspection/FilingNumbers.h"

#include "change/HtmlTree.h"

#include <QRegularExpression>
#include <QUrl>

#include <gumbo.h>

#include <vector>

namespace {

// Every province-level abbreviation a filing number starts with.
constexpr auto kProvinces = "京津沪渝冀豫云辽黑湘皖鲁新苏浙赣鄂桂甘晋蒙陕吉闽贵粤青藏川宁琼";

const QRegularExpression& icpNumber()
{
    // The groups are the province, 备 or 证, the digits, and an optional suffix. Space between the
    // parts is accepted, so "京 icp 备 12345678 号 - 1" matches and icpText() rebuilds it as
    // "京ICP备12345678号-1".
    static const QRegularExpression re(
        QStringLiteral("([%1])\\s*ICP\\s*([备证])\\s*([0-9]{5,12})\\s*号"
                       "(?:\\s*-\\s*([0-9]{1,3}))?")
            .arg(QString::fromUtf8(kProvinces)),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression& policeNumber()
{
    static const QRegularExpression re(QStringLiteral("([%1])\\s*公网安备\\s*([0-9]{14})\\s*号")
                                           .arg(QString::fromUtf8(kProvinces)));
    return re;
}

const QRegularExpression& siteCode()
{
    // The lookahead rejects a longer run of letters and digits outright: eleven characters give no
    // match rather than the first ten. The colon may be ASCII, full-width or absent.
    static const QRegularExpression re(
        QStringLiteral("网站标识码\\s*[:：]?\\s*([0-9A-Za-z]{10})(?![0-9A-Za-z])"));
    return re;
}

QString icpText(const QRegularExpressionMatch& m)
{
    QString text = m.captured(1) + QStringLiteral("ICP") + m.captured(2) + m.captured(3) +
                   QStringLiteral("号");
    // A suffix that did not take part in the match has length 0, so no stray dash is added.
    if (m.capturedLength(4) > 0) {
        text += QLatin1Char('-') + m.captured(4);
    }
    return text;
}

QString policeText(const QRegularExpressionMatch& m)
{
    return m.captured(1) + QStringLiteral("公网安备") + m.captured(2) + QStringLiteral("号");
}

QString attribute(const GumboElement& element, const char* name)
{
    const GumboAttribute* attr = gumbo_get_attribute(&element.attributes, name);
    return attr ? QString::fromUtf8(attr->value).trimmed() : QString();
}

// A page's text, each run with the link it lies in (none for text outside a
// link); script and style contents are no text.
struct Run
{
    QString text;
    // Empty for a javascript: link too; `scripted` tells that case from plain text.
    QString href;
    bool scripted = false;
};

// Walks depth first. `link` points at a Run in the stack frame of the nearest enclosing <a>, so it
// is valid only during the calls below that frame; text runs copy its values instead of keeping
// the pointer.
void collect(const GumboNode* node, const Run* link, std::vector<Run>& runs)
{
    if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_CDATA) {
        Run run;
        run.text = QString::fromUtf8(node->v.text.text);
        if (link) {
            run.href = link->href;
            run.scripted = link->scripted;
        }
        runs.push_back(std::move(run));
        return;
    }
    // Comments and whitespace-only nodes end here and add no run.
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) {
        return;
    }
    const GumboElement& element = node->v.element;
    if (element.tag == GUMBO_TAG_SCRIPT || element.tag == GUMBO_TAG_STYLE ||
        element.tag == GUMBO_TAG_NOSCRIPT || element.tag == GUMBO_TAG_TEMPLATE) {
        return;
    }
    Run here;
    const Run* inside = link;
    if (element.tag == GUMBO_TAG_A) {
        here.href = attribute(element, "href");
        const bool scriptHref =
            here.href.startsWith(QLatin1String("javascript:"), Qt::CaseInsensitive);
        // An onclick marks the link as scripted even when its href is a normal address; the href
        // is kept, but numbersIn() will not count the number as linked.
        here.scripted = scriptHref || !attribute(element, "onclick").isEmpty();
        if (scriptHref) {
            here.href.clear();
        }
        inside = &here;
    }
    // Runs of one element join so that a number split by markup
    // (京ICP备<span>12345678</span>号) is read whole; a block starts a new run.
    const bool block = element.tag != GUMBO_TAG_A && element.tag != GUMBO_TAG_SPAN &&
                       element.tag != GUMBO_TAG_B && element.tag != GUMBO_TAG_STRONG &&
                       element.tag != GUMBO_TAG_FONT && element.tag != GUMBO_TAG_EM &&
                       element.tag != GUMBO_TAG_I && element.tag != GUMBO_TAG_IMG;
    // The spaces keep digits of neighbouring blocks apart: cells holding "12345" and "678" do not
    // become "12345678". A number whose parts sit in separate blocks is still found, because the
    // patterns allow space between parts.
    if (block) {
        runs.push_back(Run{QStringLiteral(" "), QString(), false});
    }
    for (unsigned i = 0; i < element.children.length; ++i) {
        collect(static_cast<const GumboNode*>(element.children.data[i]), inside, runs);
    }
    if (block) {
        runs.push_back(Run{QStringLiteral(" "), QString(), false});
    }
}

QString hostOf(const QString& href)
{
    const QUrl url(href);
    // A relative or protocol-relative address such as "//beian.miit.gov.cn" has no scheme here, so
    // it yields no host and does not count as a link to a filing system.
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) {
        return QString();
    }
    return url.host().toLower();
}

// Numbers found in the joined text, with where each lies, so each can be
// matched to the runs (and links) it was made of.
template <typename MakeText>
QList<FilingNumbers::Number>
numbersIn(const std::vector<Run>& runs, const QString& joined, const std::vector<qsizetype>& starts,
          const QRegularExpression& re, MakeText makeText, bool (*isSystem)(const QString&))
{
    QList<FilingNumbers::Number> found;
    auto it = re.globalMatch(joined);
    while (it.hasNext()) {
        const auto m = it.next();
        FilingNumbers::Number number;
        number.text = makeText(m);
        // Linked when every run the number is made of lies in one link to
        // the filing system; a number half in a link is not one a visitor
        // can follow.
        bool allLinked = true;
        bool anyScripted = false;
        for (std::size_t r = 0; r < runs.size(); ++r) {
            // Ranges are half-open. The runs "京ICP备", "12345678" and "号" cover 0-5, 5-13 and
            // 13-14; a match over 0-14 touches all three, while a run that starts at 14 is passed
            // over.
            const qsizetype begin = starts[r];
            const qsizetype end = begin + runs[r].text.size();
            if (end <= m.capturedStart() || begin >= m.capturedEnd()) {
                continue;
            }
            // Block spacers carry no href even inside a link, so counting them would make a
            // properly linked number look unlinked.
            if (runs[r].text.trimmed().isEmpty()) {
                continue;
            }
            anyScripted = anyScripted || runs[r].scripted;
            if (runs[r].href.isEmpty() || !isSystem(runs[r].href)) {
                allLinked = false;
            }
        }
        number.linked = allLinked && !anyScripted;
        number.scripted = anyScripted;
        // Equality includes the link flags: a number shown once with a link and once without is
        // kept as two entries, and the second still leads to a finding.
        if (!found.contains(number)) {
            found.append(number);
        }
    }
    return found;
}

// findings() compares these joined strings, so a change of link alone is no change of number, but
// the same numbers in another order are.
QString joinedTexts(const QList<FilingNumbers::Number>& numbers)
{
    QStringList texts;
    for (const auto& n : numbers) {
        texts.append(n.text);
    }
    return texts.join(QStringLiteral("、"));
}

} // namespace

bool FilingNumbers::isIcpSystem(const QString& href)
{
    const QString host = hostOf(href);
    return host == QLatin1String("beian.miit.gov.cn") ||
           host == QLatin1String("www.beian.miit.gov.cn");
}

bool FilingNumbers::isPoliceSystem(const QString& href)
{
    const QString host = hostOf(href);
    return host == QLatin1String("www.beian.gov.cn") || host == QLatin1String("beian.gov.cn") ||
           host == QLatin1String("beian.mps.gov.cn");
}

FilingNumbers::Found FilingNumbers::read(const QByteArray& utf8Html)
{
    const HtmlTree tree(utf8Html);
    std::vector<Run> runs;
    collect(tree.root(), nullptr, runs);
    QString joined;
    std::vector<qsizetype> starts;
    starts.reserve(runs.size());
    // starts[i] is the offset of runs[i] in the joined text; numbersIn() relies on both vectors
    // having the same order and length.
    for (const Run& run : runs) {
        starts.push_back(joined.size());
        joined += run.text;
    }
    Found found;
    found.icp = numbersIn(runs, joined, starts, icpNumber(), icpText, &isIcpSystem);
    found.police = numbersIn(runs, joined, starts, policeNumber(), policeText, &isPoliceSystem);
    auto it = siteCode().globalMatch(joined);
    while (it.hasNext()) {
        const QString code = it.next().captured(1);
        if (!found.siteCodes.contains(code)) {
            found.siteCodes.append(code);
        }
    }
    return found;
}

QStringList FilingNumbers::findings(const Found& now, const Found* before, const QString& code)
{
    QStringList out;
    // A missing ICP number is always a finding; an earlier reading that had one only changes the
    // wording from absent to disappeared.
    if (now.icp.isEmpty()) {
        out.append(before && !before->icp.isEmpty()
                       ? QStringLiteral("备案号已从页面上消失：%1").arg(joinedTexts(before->icp))
                       : QStringLiteral("页面上没有ICP备案号"));
    } else if (before && !before->icp.isEmpty() &&
               joinedTexts(before->icp) != joinedTexts(now.icp)) {
        out.append(QStringLiteral("备案号已变化：%1→%2")
                       .arg(joinedTexts(before->icp), joinedTexts(now.icp)));
    }
    for (const Number& n : now.icp) {
        // Scripted numbers are never linked, so this test must come first for them to get their
        // own message.
        if (n.scripted) {
            out.append(
                QStringLiteral("备案号“%1”通过脚本跳转，没有直接链接到备案系统").arg(n.text));
        } else if (!n.linked) {
            out.append(QStringLiteral("备案号“%1”没有链接到工信部备案系统（beian.miit.gov.cn）")
                           .arg(n.text));
        }
    }
    // Unlike the ICP number, a missing public-security number is reported only if the earlier
    // reading had one.
    if (before && !before->police.isEmpty()) {
        if (now.police.isEmpty()) {
            out.append(
                QStringLiteral("公安备案号已从页面上消失：%1").arg(joinedTexts(before->police)));
        } else if (joinedTexts(before->police) != joinedTexts(now.police)) {
            out.append(QStringLiteral("公安备案号已变化：%1→%2")
                           .arg(joinedTexts(before->police), joinedTexts(now.police)));
        }
    }
    for (const Number& n : now.police) {
        if (!n.linked) {
            out.append(QStringLiteral("公安备案号“%1”没有链接到公安备案系统").arg(n.text));
        }
    }
    // An empty code turns this check off. When the page shows several codes, one exact match, case
    // included, is enough.
    if (!code.isEmpty() && !now.siteCodes.contains(code)) {
        out.append(now.siteCodes.isEmpty()
                       ? QStringLiteral("页面上没有网站标识码 %1").arg(code)
                       : QStringLiteral("网站标识码已变化：%1→%2")
                             .arg(code, now.siteCodes.join(QStringLiteral("、"))));
    }
    return out;
}
