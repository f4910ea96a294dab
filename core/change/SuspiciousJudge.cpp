/*
 * Reads elements and inline scripts of one page and says what about them would be suspicious if it
 * were new; it compares no pages itself. One path takes an element that can load or run code and
 * fills a single change with its foreign address, its way of hiding or the calls of its script. A
 * second path adds candidates and headings to the page being read, and a third searches a script's
 * text with patterns. All three measure addresses against the same site address and own host,
 * which the constructor sets and the shown methods only read. The keys built here from tag and
 * attributes are what lets a caller recognise the same element in another page.
 */
#include "change/SuspiciousJudge.h"

#include "change/InjectionWords.h"

#include <QRegularExpression>

#include <gumbo.h>

using suspicious::Attributes;
using suspicious::Candidate;
using suspicious::Element;

namespace {

// A script's text with its escapes (a backslash and u with four hex digits,
// or x with two) read as the characters they stand for.
QString unescaped(const QString& script)
{
    static const QRegularExpression escape(
        QStringLiteral("\\\\u([0-9a-fA-F]{4})|\\\\x([0-9a-fA-F]{2})"));
    // Both forms of escape begin with a backslash, so a script without one is returned as it is
    // and the pattern never runs.
    if (!script.contains(QLatin1Char('\\')))
        return script;
    QString text;
    qsizetype last = 0;
    for (auto it = escape.globalMatch(script); it.hasNext();) {
        const auto m = it.next();
        // The text between two escapes is copied unchanged: for x\x41y this adds "x", then the
        // escape adds "A", and the "y" is added after the loop.
        text += QStringView(script).mid(last, m.capturedStart() - last);
        // Only one of the two groups takes part in a match: the first holds four digits after u,
        // the second two digits after x.
        const QString hex = m.capturedLength(1) > 0 ? m.captured(1) : m.captured(2);
        text += QChar(char16_t(hex.toUShort(nullptr, 16)));
        last = m.capturedEnd();
    }
    text += QStringView(script).mid(last);
    return text;
}

} // namespace

// Joins the text of the direct children only; text inside nested elements and comments is left
// out. That is enough for titles and scripts, whose content an HTML5 parser keeps as plain text.
// The node must be an element, since its union is read as one. The result is a copy and does not
// depend on the tree.
QString SuspiciousJudge::textOf(const GumboNode& element)
{
    const GumboElement& el = element.v.element;
    QString text;
    for (unsigned i = 0; i < el.children.length; ++i) {
        const auto* child = static_cast<const GumboNode*>(el.children.data[i]);
        if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_CDATA ||
            child->type == GUMBO_NODE_WHITESPACE)
            text += QString::fromUtf8(child->v.text.text);
    }
    return text;
}

// Builds the tag and its name=value pairs into one string, with a control character between them
// so that neighbouring parts do not run together. A script with src " a.js " and an empty async
// gives the parts "script", "async=" and "src=a.js". A nonce is left out because it is meant to
// differ with every response.
QString SuspiciousJudge::attributesKey(const QString& tag, const Attributes& attributes)
{
    QStringList parts;
    for (const auto& [name, value] : attributes.list) {
        if (name != QLatin1String("nonce"))
            parts.append(name + QLatin1Char('=') + value.simplified());
    }
    // Sorted, so that the same attributes written in another order give the same key.
    parts.sort();
    return tag + QLatin1Char('\x1f') + parts.join(QLatin1Char('\x1f'));
}

// Adds the inline text behind a separator of its own, so that two scripts with equal attributes
// but different code get different keys. Differences in white space alone do not change the key.
QString SuspiciousJudge::elementKey(const Element& element)
{
    return attributesKey(element.tag, element.attributes) + QLatin1Char('\x1e') +
           element.scriptText.simplified();
}

SuspiciousJudge::SuspiciousJudge(const QUrl& site) : m_site(site), m_ownHost(site.host().toLower())
{
    if (m_ownHost.startsWith(QLatin1String("www.")))
        m_ownHost.remove(0, 4);
}

// The address resolved, when it lies on a foreign host; else empty.
QUrl SuspiciousJudge::foreign(const QString& address) const
{
    // The test for empty has to come first: pathOnThisHost reads the first character without
    // checking that there is one.
    if (address.isEmpty() || pathOnThisHost(address))
        return {};
    // A relative address takes the site's host here and so drops out below, while
    // "//cdn.example/x.js" takes only the scheme and keeps its own host.
    const QUrl url = m_site.resolved(QUrl(address));
    const QString host = url.host().toLower();
    // Addresses without a host, such as "javascript:" or "data:" ones, are not foreign. The dot
    // before the own host matters: static.site.example belongs to site.example, notsite.example
    // does not. With an empty own host the suffix test is skipped, as it would then compare with a
    // bare dot.
    if (host.isEmpty() || host == m_ownHost ||
        (!m_ownHost.isEmpty() && host.endsWith(QLatin1Char('.') + m_ownHost)))
        return {};
    return url;
}

// Fills in the tag in every case and the other fields only where something was found, so a caller
// has to look at the address, the hiding and the calls, not at the tag, to learn whether anything
// is suspicious.
SuspiciousChange SuspiciousJudge::judge(const Element& element) const
{
    SuspiciousChange change;
    change.tag = element.tag;
    const QString& tag = element.tag;
    if (tag == QLatin1String("script")) {
        // Having a src decides, even an empty one: browsers do not run the inline text of such a
        // script, so its calls are not listed.
        if (element.attributes.contains(QStringLiteral("src")))
            change.foreignAddress = foreign(element.attribute("src"));
        else
            change.scriptCalls = scriptCalls(element.scriptText);
    } else if (tag == QLatin1String("iframe") || tag == QLatin1String("frame")) {
        // A frame's address and its hiding are found independently, so a hidden frame from the
        // site's own host still reports how it is hidden.
        change.foreignAddress = foreign(element.attribute("src"));
        change.hiddenBy = hiddenBy(element);
    } else if (tag == QLatin1String("object")) {
        change.foreignAddress = foreign(element.attribute("data"));
    } else if (tag == QLatin1String("embed")) {
        change.foreignAddress = foreign(element.attribute("src"));
    } else if (tag == QLatin1String("link")) {
        // The rel attribute is a list of words: "alternate stylesheet" counts, while "icon" or
        // "canonical" loads no style sheet and is passed over.
        const QStringList rel =
            element.attribute("rel").toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (rel.contains(QLatin1String("stylesheet")))
            change.foreignAddress = foreign(element.attribute("href"));
    } else if (tag == QLatin1String("meta")) {
        if (element.attribute("http-equiv")
                .compare(QLatin1String("refresh"), Qt::CaseInsensitive) == 0)
            change.foreignAddress = foreign(refreshTarget(element.attribute("content")));
    }
    return change;
}

// What an element that is not one of the watched kinds adds to the page's
// candidates and headings.
void SuspiciousJudge::readElement(const GumboNode& element, const QString& tag,
                                  const Attributes& attributes, const QString& hidden,
                                  qsizetype offset, SuspiciousFinderPage& page) const
{
    const GumboElement& el = element.v.element;
    using Kind = SuspiciousChange::Kind;
    // Most elements add nothing: their key is made only for those that do.
    QString key;
    // A made key holds at least the tag and a separator, so it is never null, and a null key
    // reliably means "not made yet".
    const auto keyOf = [&]() -> const QString& {
        if (key.isNull())
            key = attributesKey(tag, attributes);
        return key;
    };
    // The words passed in as the key carry a prefix for each sort of finding, so that one element
    // can give several candidates whose keys do not collide.
    const auto add = [&](const QString& what, Kind kind, const QString& detail,
                         const QUrl& address = QUrl(), const QString& how = QString()) {
        Candidate candidate;
        candidate.key = what;
        candidate.offset = offset;
        candidate.change.kind = kind;
        candidate.change.tag = tag;
        candidate.change.detail = detail;
        candidate.change.foreignAddress = address;
        candidate.change.hiddenBy = how;
        page.candidates.push_back(std::move(candidate));
    };
    const auto value = [&](const char* name) {
        return attributes.value(QString::fromLatin1(name)).trimmed();
    };

    if (el.tag == GUMBO_TAG_A && attributes.contains(QStringLiteral("href"))) {
        const QUrl address = foreign(value("href"));
        if (!address.isEmpty()) {
            // The way of hiding is part of the key, so a link that was in sight before and is
            // hidden now gets a key it did not have, though its attributes are the same.
            if (!hidden.isEmpty()) {
                add(QStringLiteral("hidden ") + keyOf() + hidden, Kind::HiddenLink,
                    QStringLiteral("隐藏的外部链接"), address, hidden);
            } else {
                add(QStringLiteral("link ") + keyOf(), Kind::HiddenLink, QString(), address);
                // Marks the candidate that the call just above appended; nothing may be added in
                // between. A visible link has no detail text and is meant to count only in
                // numbers.
                page.candidates.back().countsForBurst = true;
            }
        }
    }
    if (el.tag == GUMBO_TAG_TITLE)
        page.headings.push_back({QStringLiteral("标题"), textOf(element).simplified(), offset});
    if (el.tag == GUMBO_TAG_META) {
        const QString name = value("name").toLower();
        if (name == QLatin1String("keywords") || name == QLatin1String("description"))
            page.headings.push_back({name == QLatin1String("keywords") ? QStringLiteral("关键词")
                                                                       : QStringLiteral("描述"),
                                     value("content").simplified(), offset});
    }
    for (const auto& [name, handler] : attributes.list) {
        // The name must go on after "on", and the handler must hold more than white space. The key
        // contains the attribute values, so an edited handler yields a new key, and the name at
        // its end keeps two handlers of one element apart.
        if (name.startsWith(QLatin1String("on")) && name.size() > 2 &&
            !handler.trimmed().isEmpty()) {
            add(QStringLiteral("on ") + keyOf() + QLatin1Char(' ') + name, Kind::Obfuscated,
                QStringLiteral("新增事件属性 %1").arg(name));
        }
    }
    static const QString sources[] = {QStringLiteral("src"), QStringLiteral("data"),
                                      QStringLiteral("action"), QStringLiteral("formaction")};
    for (const QString& name : sources) {
        const QString* found = attributes.find(name);
        if (!found)
            continue;
        // Lower case and trimmed for the comparison only, so " JavaScript:..." is recognised as
        // well.
        const QString source = found->trimmed().toLower();
        const bool script = source.startsWith(QLatin1String("javascript:"));
        // Pictures are written inline as data: addresses all the time.
        const bool data = source.startsWith(QLatin1String("data:")) && el.tag != GUMBO_TAG_IMG &&
                          !source.startsWith(QLatin1String("data:image/"));
        if (script || data) {
            add(QStringLiteral("source ") + keyOf() + QLatin1Char(' ') + name, Kind::Obfuscated,
                QStringLiteral("%1 的 %2 来源")
                    .arg(name, script ? QStringLiteral("javascript:") : QStringLiteral("data:")));
        }
    }
    if (el.tag == GUMBO_TAG_BASE) {
        const QUrl address = foreign(value("href"));
        if (!address.isEmpty())
            add(QStringLiteral("base ") + keyOf(), Kind::Obfuscated,
                QStringLiteral("外部 <base href>"), address);
    }
    // Only a foreign target is reported; a form without an action, or with a relative one, submits
    // to the site itself.
    if (el.tag == GUMBO_TAG_FORM) {
        const QUrl address = foreign(value("action"));
        if (!address.isEmpty())
            add(QStringLiteral("form ") + keyOf(), Kind::Obfuscated,
                QStringLiteral("表单提交到外部网站"), address);
    }
}

// What the kinds beyond loading code make of an inline script.
QList<SuspiciousChange> SuspiciousJudge::scriptFindings(const QString& script) const
{
    using Kind = SuspiciousChange::Kind;
    // The tests are independent of each other, so one script can give several findings, in the
    // order of the tests below.
    QList<SuspiciousChange> found;
    const auto add = [&](Kind kind, const QString& detail, const QUrl& address = QUrl()) {
        SuspiciousChange change;
        change.kind = kind;
        change.tag = QStringLiteral("script");
        change.detail = detail;
        change.foreignAddress = address;
        found.append(change);
    };
    const auto has = [&script](const QRegularExpression& pattern) {
        return pattern.match(script).hasMatch();
    };
    static const QRegularExpression readsVisitor(
        QStringLiteral("document\\s*\\.\\s*referrer|navigator\\s*\\.\\s*userAgent"));
    static const QRegularExpression engines(
        QStringLiteral("baidu|sogou|so\\.com|sm\\.cn|bing|google|spider|bot\\b"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression acts(QStringLiteral(
        "location|document\\s*\\.\\s*write|innerHTML|window\\s*\\.\\s*open|\\.src\\s*="));
    // Reading the referrer or the browser's name is common in statistics scripts. It is reported
    // only together with an action that redirects or writes content and, below, with the name of a
    // search engine or crawler.
    if (has(readsVisitor) && has(acts)) {
        QStringList names;
        for (auto it = engines.globalMatch(script); it.hasNext();) {
            // Each name is listed once, in order of first appearance. "Googlebot" gives two,
            // "google" and then "bot", since the search goes on behind the first match.
            const QString name = it.next().captured(0).toLower();
            if (!names.contains(name))
                names.append(name);
        }
        if (!names.isEmpty())
            add(Kind::Cloaking, QStringLiteral("脚本按来路或浏览器标识查找 %1")
                                    .arg(names.join(QStringLiteral("、"))));
    }
    // The look-ahead refuses a second equals sign, so "document.title = x" matches and the
    // comparison "document.title == x" does not.
    static const QRegularExpression titleWrite(
        QStringLiteral("document\\s*\\.\\s*title\\s*=(?!=)"));
    if (has(titleWrite))
        add(Kind::SeoHijack, QStringLiteral("脚本改写 document.title"));
    // 返回键劫持: the script fills the visitor's history with entries of its
    // own and sends whoever presses Back elsewhere.
    static const QRegularExpression pushesHistory(
        QStringLiteral("history\\s*\\.\\s*(?:pushState|replaceState)\\s*\\("));
    static const QRegularExpression onBack(QStringLiteral("popstate"));
    static const QRegularExpression leaves(
        QStringLiteral("location|window\\s*\\.\\s*open|\\.src\\s*=|document\\s*\\.\\s*write"));
    // All three must be present: single-page applications also push entries and listen for
    // popstate, and here it takes a way of leaving or rewriting the page as well.
    if (has(pushesHistory) && has(onBack) && has(leaves))
        add(Kind::HistoryHijack, QStringLiteral("脚本在浏览记录中插入页面，访客按返回键时被转走"));
    static const QRegularExpression packer(
        QStringLiteral("eval\\s*\\(\\s*function\\s*\\(\\s*p\\s*,\\s*a\\s*,\\s*c\\s*,\\s*k\\s*,"
                       "\\s*e\\s*,\\s*[dr]\\s*\\)"));
    if (has(packer))
        add(Kind::Obfuscated, QStringLiteral("eval(function(p,a,c,k,e,d)… 压缩混淆"));
    // Twenty escapes in direct succession are needed, so a few escaped characters in ordinary text
    // do not match. This looks at the script as written; once unescaped, there would be nothing
    // left to find.
    static const QRegularExpression escapes(
        QStringLiteral("(?:\\\\x[0-9a-fA-F]{2}|\\\\u[0-9a-fA-F]{4}){20,}"));
    if (has(escapes))
        add(Kind::Obfuscated, QStringLiteral("长串 \\x/\\u 转义字符"));
    // Nineteen numbers each followed by a comma and one more make at least twenty decimal codes in
    // a single call.
    static const QRegularExpression charCodes(
        QStringLiteral("fromCharCode\\s*\\(\\s*(?:\\d+\\s*,\\s*){19,}\\d+"));
    if (has(charCodes))
        add(Kind::Obfuscated, QStringLiteral("String.fromCharCode 拼出长串代码"));
    // The literal must be at least 100 characters long, white space included, and closed by a
    // quote; short encoded values stay unreported.
    static const QRegularExpression longAtob(
        QStringLiteral("atob\\s*\\(\\s*['\"][A-Za-z0-9+/=\\s]{100,}['\"]"));
    if (has(longAtob))
        add(Kind::Obfuscated, QStringLiteral("atob 解码长字符串"));
    // Allows a backslash before the quote, as in a script's string "<a href=\"//x.example/\">",
    // and captures //x.example/ up to the next backslash, quote, white space or ">". Relative
    // addresses are not captured.
    static const QRegularExpression writesLink(
        QStringLiteral("<a\\s[^>]*?href\\s*=\\s*\\\\?['\"]?((?:https?:)?//[^'\"\\\\\\s>]+)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression writes(
        QStringLiteral("document\\s*\\.\\s*write|innerHTML|insertAdjacentHTML"));
    if (has(writes)) {
        for (auto it = writesLink.globalMatch(script); it.hasNext();) {
            const QUrl address = foreign(it.next().captured(1));
            if (!address.isEmpty()) {
                add(Kind::HiddenLink, QStringLiteral("脚本写入的外部链接"), address);
                // One foreign link is enough for the script; further ones would only repeat the
                // finding.
                break;
            }
        }
        // Words of the list written by the script, also when it spells them
        // in escapes so that no text of the page holds them.
        const QString word = InjectionWords::firstIn(unescaped(script));
        if (!word.isEmpty())
            add(Kind::SeoHijack, QStringLiteral("脚本写入“%1”等词").arg(word));
    }
    return found;
}

// "/news/1.html": most links of a page, told without resolving them. A
// second slash, a backslash or a tab or line break after the first (which
// an address parser drops) may lead to another host, and goes the long way.
bool SuspiciousJudge::pathOnThisHost(const QString& address)
{
    // Requires an address that is not empty; foreign() makes sure of that before it calls.
    if (address.front() != QLatin1Char('/'))
        return false;
    if (address.size() == 1)
        return true;
    const QChar second = address.at(1);
    return second != QLatin1Char('/') && second != QLatin1Char('\\') &&
           second != QLatin1Char('\t') && second != QLatin1Char('\n') &&
           second != QLatin1Char('\r');
}

// The address of a refresh's content, "5; url=http://x.example/".
QString SuspiciousJudge::refreshTarget(const QString& content)
{
    qsizetype at = content.indexOf(QLatin1Char(';'));
    if (at < 0)
        at = content.indexOf(QLatin1Char(','));
    // A content with only a delay, such as "5", reloads the same page and has no target.
    if (at < 0)
        return {};
    QString rest = content.mid(at + 1).trimmed();
    // "url" is taken off only when an equals sign follows. In "0; urls.html" it is the beginning
    // of the address itself, which therefore stays whole.
    if (rest.startsWith(QLatin1String("url"), Qt::CaseInsensitive)) {
        const QString afterUrl = rest.mid(3).trimmed();
        if (afterUrl.startsWith(QLatin1Char('=')))
            rest = afterUrl.mid(1).trimmed();
    }
    if (rest.size() >= 2 &&
        (rest.front() == QLatin1Char('\'') || rest.front() == QLatin1Char('"'))) {
        const qsizetype close = rest.indexOf(rest.front(), 1);
        // Takes what stands between the quotes, or everything after the first one if it is never
        // closed. For '//a.example/' the closing quote is at 13, so 12 characters from position 1
        // are kept.
        rest = rest.mid(1, close < 0 ? -1 : close - 1);
    }
    return rest.trimmed();
}

// A size of 0 or 1 pixel: "0", "1", "0px", "1.0px".
bool SuspiciousJudge::tiny(QString size)
{
    size = size.trimmed().toLower();
    if (size.endsWith(QLatin1String("px")))
        size.chop(2);
    // Text that is no plain number fails here: "50%", "1em", "auto" and an empty size are not
    // tiny, and neither is a negative number.
    bool ok = false;
    const double value = size.trimmed().toDouble(&ok);
    return ok && value >= 0 && value <= 1;
}

// Returns the first sign of hiding in a readable form, such as "width=0" or "display:none", and an
// empty string if there is none. The size attributes are looked at before the style, so they win
// when both apply.
QString SuspiciousJudge::hiddenBy(const Element& element)
{
    for (const char* name : {"width", "height"}) {
        const QString value = element.attribute(name);
        if (!value.isEmpty() && tiny(value))
            return QString::fromLatin1(name) + QLatin1Char('=') + value;
    }
    const QStringList declarations =
        element.attribute("style").split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& declaration : declarations) {
        const qsizetype colon = declaration.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        const QString property = declaration.left(colon).trimmed().toLower();
        QString value = declaration.mid(colon + 1).trimmed().toLower();
        // "none !important" has to become "none" before the exact comparison below; the second
        // trim removes the space that is left.
        value.remove(QLatin1String("!important"));
        value = value.trimmed();
        if ((property == QLatin1String("display") && value == QLatin1String("none")) ||
            (property == QLatin1String("visibility") && value == QLatin1String("hidden")) ||
            ((property == QLatin1String("width") || property == QLatin1String("height")) &&
             tiny(value)))
            return property + QLatin1Char(':') + value;
    }
    return {};
}

// Names the telling calls in a script, each at most once and in the order of the table, however
// often or wherever they occur in the text.
QStringList SuspiciousJudge::scriptCalls(const QString& script)
{
    // The word boundary keeps "medieval(" from counting as eval. The entry "location=" also stands
    // for location.href = and for calls of location.replace and location.assign, while the
    // comparison "location == x" is refused by the look-ahead.
    static const std::pair<const char*, QRegularExpression> calls[] = {
        {"eval", QRegularExpression(QStringLiteral("\\beval\\s*\\("))},
        {"unescape", QRegularExpression(QStringLiteral("\\bunescape\\s*\\("))},
        {"document.write",
         QRegularExpression(QStringLiteral("\\bdocument\\s*\\.\\s*write(ln)?\\s*\\("))},
        {"String.fromCharCode",
         QRegularExpression(QStringLiteral("\\bString\\s*\\.\\s*fromCharCode\\b"))},
        {"atob", QRegularExpression(QStringLiteral("\\batob\\s*\\("))},
        {"location=",
         QRegularExpression(QStringLiteral("\\blocation\\s*(\\.\\s*href\\s*)?=(?!=)|"
                                           "\\blocation\\s*\\.\\s*(replace|assign)\\s*\\("))},
    };
    QStringList found;
    if (script.trimmed().isEmpty())
        return found;
    for (const auto& [name, pattern] : calls) {
        if (pattern.match(script).hasMatch())
            found.append(QString::fromLatin1(name));
    }
    return found;
}
