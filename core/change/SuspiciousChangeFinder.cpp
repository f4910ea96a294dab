/*
 * Finds what a changed page has gained over its baseline that may load foreign code, hide links,
 * rewrite its headings or obscure a script. read walks the parsed page into watched elements,
 * candidates and headings, each with its offset in the page. compare counts the baseline's keys,
 * lets each cancel one equal key of the changed page and judges what remains, while headings are
 * compared by their text. Links are told foreign while reading, scripts and frames while
 * comparing, so both steps need the same site address.
 */
#include "change/SuspiciousChangeFinder.h"

#include "change/HtmlSlices.h"
#include "change/HtmlTree.h"
#include "change/InjectionWords.h"
#include "change/PageLines.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <gumbo.h>

#include <algorithm>
#include <vector>

namespace {

// An element's attributes, names in lower case, in the page's order. A page
// has thousands of elements with an attribute or two each: a hash table per
// element cost more to build and free than all the lookups it served.
struct Attributes
{
    QList<std::pair<QString, QString>> list;

    bool isEmpty() const { return list.isEmpty(); }
    QString* find(QStringView name)
    {
        for (auto& [key, value] : list) {
            if (key == name)
                return &value;
        }
        return nullptr;
    }
    const QString* find(QStringView name) const
    {
        // Shares the loop of the other overload; that one changes nothing itself, and the pointer
        // is const again when it leaves here.
        return const_cast<Attributes*>(this)->find(name);
    }
    // Of two names the same but for case, the later one counts.
    void set(QString name, QString value)
    {
        if (QString* held = find(name))
            *held = std::move(value);
        else
            list.append({std::move(name), std::move(value)});
    }
    bool contains(QStringView name) const { return find(name) != nullptr; }
    QString value(QStringView name) const
    {
        const QString* found = find(name);
        // A missing attribute and one with an empty value look the same in this result; callers
        // that must tell them apart use contains or find.
        return found ? *found : QString();
    }
};

// An element of a kind that can load or run code.
struct Element
{
    QString tag;
    Attributes attributes;
    QString scriptText;   // an inline script's text
    qsizetype offset = 0; // of its start tag in the UTF-8 text
    // Made by elementKey once the tag, attributes and script text are set; compare cancels equal
    // keys against each other.
    QString key;          // what makes two elements the same

    QString attribute(const char* name) const
    {
        // Trimmed, unlike Attributes::value, so that a padded address or size reads like a plain
        // one.
        return attributes.value(QString::fromLatin1(name)).trimmed();
    }
};

// The tags whose elements are kept for compare to judge. A tag added here also needs a branch in
// Judge::judge, or it is collected and never reported by it.
bool watched(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_FRAME:
    case GUMBO_TAG_OBJECT:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_LINK:
    case GUMBO_TAG_META:
        return true;
    default:
        return false;
    }
}

// The page's title, keywords and description, as a hijacker rewrites them.
struct Heading
{
    // compare tests for the title's word to choose the tag it reports, and pairs old and new
    // headings by this text, so the words must stay the same in all places.
    QString what; // "标题", "关键词", "描述"
    QString text;
    qsizetype offset = 0;
};

// Something of a page that is suspicious once it is new, beyond the
// elements that load code.
struct Candidate
{
    // A prefix for the sort of candidate, then the element's key and, where needed, the way of
    // hiding or the attribute's name. The prefixes keep several candidates of one element apart.
    QString key;
    qsizetype offset = 0;
    SuspiciousChange change;
    // A link to another host in sight: many new ones at once are suspicious.
    bool countsForBurst = false;
};

} // namespace

// A page as the finder reads it.
struct SuspiciousFinderPage
{
    std::vector<Element> watched; // elements that can load or run code
    std::vector<Candidate> candidates;
    std::vector<Heading> headings;
};

namespace {
using ParsedPage = SuspiciousFinderPage;

Attributes attributesOf(const GumboElement& el)
{
    Attributes attributes;
    attributes.list.reserve(el.attributes.length);
    for (unsigned i = 0; i < el.attributes.length; ++i) {
        const auto* attr = static_cast<const GumboAttribute*>(el.attributes.data[i]);
        attributes.set(QString::fromUtf8(attr->name).toLower(), QString::fromUtf8(attr->value));
    }
    return attributes;
}

// Joins the text directly inside the element and leaves out that of nested elements. This is
// enough for scripts, style sheets and titles, whose content an HTML parser keeps as plain text.
QString textOf(const GumboElement& el)
{
    QString text;
    for (unsigned i = 0; i < el.children.length; ++i) {
        const auto* child = static_cast<const GumboNode*>(el.children.data[i]);
        if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_CDATA ||
            child->type == GUMBO_NODE_WHITESPACE)
            text += QString::fromUtf8(child->v.text.text);
    }
    return text;
}

// A length of at most 1 pixel: "0", "1", "0px", "1.0px", "0pt", "0em".
bool tinyLength(QString value)
{
    value = value.trimmed().toLower();
    for (const char* unit : {"px", "pt", "em", "rem", "%"}) {
        if (value.endsWith(QLatin1String(unit))) {
            value.chop(qsizetype(qstrlen(unit)));
            break;
        }
    }
    // For example, "1.0px" loses its unit and reads as 1, which counts; "2px" reads as 2 and
    // "auto" does not parse, so neither counts.
    bool ok = false;
    const double number = value.trimmed().toDouble(&ok);
    return ok && number >= 0 && number <= 1;
}

// A length far to the left or above the page: "-999px", "-10000em".
bool offScreen(QString value)
{
    value = value.trimmed().toLower();
    // The unit is dropped without being converted: "-999px" gives -999 and "-10000em" gives
    // -10000, both past the limit of -100, while "-50px" counts as in sight.
    value.remove(QRegularExpression(QStringLiteral("[a-z%]+$")));
    bool ok = false;
    const double number = value.toDouble(&ok);
    return ok && number <= -100;
}

// How CSS declarations hide what they style, or an empty string.
QString hidingDeclarations(const QString& css)
{
    // Inserting replaces an earlier value, so of two declarations of one property the later one
    // counts: "display:none;display:block" hides nothing.
    QHash<QString, QString> values;
    for (const QString& declaration : css.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype colon = declaration.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        // With "!important" removed and the spaces simplified below, "none !important" compares
        // equal to "none".
        QString value = declaration.mid(colon + 1).toLower();
        value.remove(QLatin1String("!important"));
        values.insert(declaration.left(colon).trimmed().toLower(), value.simplified());
    }
    const auto is = [&](const char* property, const char* value) {
        return values.value(QString::fromLatin1(property)) == QLatin1String(value);
    };
    if (is("display", "none"))
        return QStringLiteral("display:none");
    if (is("visibility", "hidden"))
        return QStringLiteral("visibility:hidden");
    const QString fontSize = values.value(QStringLiteral("font-size"));
    if (!fontSize.isEmpty() && tinyLength(fontSize) && fontSize.toDouble() < 1)
        return QStringLiteral("font-size:") + fontSize;
    // The first of these that lies far outside the page is reported with its value, such as
    // "text-indent:-999px".
    for (const char* side : {"left", "top", "text-indent", "margin-left", "margin-top"}) {
        const QString value = values.value(QString::fromLatin1(side));
        if (!value.isEmpty() && offScreen(value))
            return QString::fromLatin1(side) + QLatin1Char(':') + value;
    }
    // A tiny box hides its content only when the overflow is cut off; otherwise the content spills
    // out and stays in sight. So "height:0" alone gives nothing here, while
    // "height:0;overflow:hidden" does.
    if (is("overflow", "hidden")) {
        for (const char* size : {"width", "height"}) {
            const QString value = values.value(QString::fromLatin1(size));
            if (!value.isEmpty() && tinyLength(value))
                return QString::fromLatin1(size) + QLatin1Char(':') + value +
                       QStringLiteral(";overflow:hidden");
        }
    }
    return {};
}

// The classes and ids that the page's style sheets hide: ".x{display:none}".
QHash<QString, QString> hiddenSelectors(const QString& styleText)
{
    QHash<QString, QString> hidden;
    static const QRegularExpression rule(QStringLiteral("([^{}]+)\\{([^}]*)\\}"));
    for (auto it = rule.globalMatch(styleText); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QString how = hidingDeclarations(match.captured(2));
        if (how.isEmpty())
            continue;
        // A rule may list several selectors, and each is entered by itself: ".a,.b{display:none}"
        // hides both.
        for (QString selector : match.captured(1).split(QLatin1Char(','))) {
            selector = selector.trimmed();
            // Only a lone class or id is kept. A selector such as ".nav .x" or "a.x" depends on
            // more than one name, which the plain lookup in hiddenHow cannot check.
            static const QRegularExpression simple(QStringLiteral("^[.#][\\w-]+$"));
            if (simple.match(selector).hasMatch())
                hidden.insert(selector, how);
        }
    }
    return hidden;
}

// How an element hides its content by its own attributes, or an empty string.
QString hiddenHow(const GumboElement& el, const Attributes& attributes,
                  const QHash<QString, QString>& hiddenBySheet)
{
    if (attributes.isEmpty() && el.tag != GUMBO_TAG_MARQUEE)
        return {}; // most elements of a page
    // Tested by presence and not by value, since this HTML attribute is normally written without
    // one.
    if (attributes.contains(QStringLiteral("hidden")))
        return QStringLiteral("hidden");
    const QString style = attributes.value(QStringLiteral("style"));
    QString how = style.isEmpty() ? QString() : hidingDeclarations(style);
    if (!how.isEmpty())
        return how;
    // A marquee clips what it scrolls, so a tiny height is enough to hide its content, without the
    // overflow that hidingDeclarations asks for.
    if (el.tag == GUMBO_TAG_MARQUEE) {
        const QString height = attributes.value(QStringLiteral("height"));
        if (!height.isEmpty() && tinyLength(height))
            return QStringLiteral("marquee height=") + height;
        // The property must stand at the start or after a semicolon, which keeps "line-height" and
        // "max-height" from being read as the height.
        static const QRegularExpression styleHeight(
            QStringLiteral("(?:^|;)\\s*height\\s*:\\s*([^;]+)"));
        const QRegularExpressionMatch match =
            styleHeight.match(attributes.value(QStringLiteral("style")).toLower());
        if (match.hasMatch() && tinyLength(match.captured(1)))
            return QStringLiteral("marquee height:") + match.captured(1).trimmed();
    }
    // Style sheets come last, after the element's own attributes. The text returned names the
    // selector too, such as ".x display:none", so a reader can find the rule.
    if (!hiddenBySheet.isEmpty()) {
        const QString id = attributes.value(QStringLiteral("id")).trimmed();
        if (!id.isEmpty() && hiddenBySheet.contains(QLatin1Char('#') + id))
            return QLatin1Char('#') + id + QLatin1Char(' ') +
                   hiddenBySheet.value(QLatin1Char('#') + id);
        for (const QString& name : attributes.value(QStringLiteral("class"))
                                       .split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const auto it = hiddenBySheet.constFind(QLatin1Char('.') + name);
            if (it != hiddenBySheet.constEnd())
                return QLatin1Char('.') + name + QLatin1Char(' ') + it.value();
        }
    }
    return {};
}

QString attributesKey(const QString& tag, const Attributes& attributes)
{
    QStringList parts;
    for (const auto& [name, value] : attributes.list) {
        // A nonce is meant to be new in every response; as part of the key it would make an
        // unchanged script look new at each fetch.
        if (name != QLatin1String("nonce"))
            parts.append(name + QLatin1Char('=') + value.simplified());
    }
    // Sorting makes the key independent of the order in which the attributes are written.
    parts.sort();
    // The control characters keep neighbouring parts from running together, here between
    // attributes and in elementKey before the script text.
    return tag + QLatin1Char('\x1f') + parts.join(QLatin1Char('\x1f'));
}

QString elementKey(const Element& element)
{
    // Changed white space alone leaves a script's key as it was. Any other edit to its text gives
    // a new key, so the whole script is judged again.
    return attributesKey(element.tag, element.attributes) + QLatin1Char('\x1e') +
           element.scriptText.simplified();
}

// Knows the site's address and tells what is foreign or suspicious. It does not change after
// construction; readElement serves the reading of a page, judge and scriptFindings the comparison.
class Judge
{
public:
    explicit Judge(const QUrl& site) : m_site(site), m_ownHost(site.host().toLower())
    {
        if (m_ownHost.startsWith(QLatin1String("www.")))
            m_ownHost.remove(0, 4);
    }

    // The address resolved, when it lies on a foreign host; else empty.
    QUrl foreign(const QString& address) const
    {
        // The test for an empty address must come first, since pathOnThisHost looks at the first
        // character.
        if (address.isEmpty() || pathOnThisHost(address))
            return {};
        const QUrl url = m_site.resolved(QUrl(address));
        const QString host = url.host().toLower();
        // An address without a host, such as a mailto: link, is not foreign. The dot before the
        // own host matters: for site.example, img.site.example is the site's own, while
        // othersite.example is foreign. When the site has no host, every address that has one is
        // foreign.
        if (host.isEmpty() || host == m_ownHost ||
            (!m_ownHost.isEmpty() && host.endsWith(QLatin1Char('.') + m_ownHost)))
            return {};
        return url;
    }

    // Fills in only what it finds and leaves the kind at LoadsCode. A result with no foreign
    // address, no hiding and no script calls means nothing suspicious, and compare drops it.
    SuspiciousChange judge(const Element& element) const
    {
        SuspiciousChange change;
        change.tag = element.tag;
        const QString& tag = element.tag;
        if (tag == QLatin1String("script")) {
            // Browsers ignore the inline text of a script that has a src attribute, even an empty
            // one, so either the address or the text is looked at, never both.
            if (element.attributes.contains(QStringLiteral("src")))
                change.foreignAddress = foreign(element.attribute("src"));
            else
                change.scriptCalls = scriptCalls(element.scriptText);
        } else if (tag == QLatin1String("iframe") || tag == QLatin1String("frame")) {
            change.foreignAddress = foreign(element.attribute("src"));
            change.hiddenBy = hiddenBy(element);
        } else if (tag == QLatin1String("object")) {
            change.foreignAddress = foreign(element.attribute("data"));
        } else if (tag == QLatin1String("embed")) {
            change.foreignAddress = foreign(element.attribute("src"));
        } else if (tag == QLatin1String("link")) {
            // rel is a list of words, so "alternate stylesheet" counts as well. Links that are no
            // style sheets, such as icons, leave the change empty.
            const QStringList rel =
                element.attribute("rel").toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (rel.contains(QLatin1String("stylesheet")))
                change.foreignAddress = foreign(element.attribute("href"));
        } else if (tag == QLatin1String("meta")) {
            // Other meta elements load nothing; keywords and descriptions are taken up as headings
            // in readElement.
            if (element.attribute("http-equiv")
                    .compare(QLatin1String("refresh"), Qt::CaseInsensitive) == 0)
                change.foreignAddress = foreign(refreshTarget(element.attribute("content")));
        }
        return change;
    }

    // What an element that is not one of the watched kinds adds to the page's
    // candidates and headings.
    void readElement(const GumboElement& el, const QString& tag, const Attributes& attributes,
                     const QString& hidden, qsizetype offset, ParsedPage& page) const
    {
        using Kind = SuspiciousChange::Kind;
        // Most elements add nothing: their key is made only for those that do.
        QString key;
        // The key holds at least a separator and is never null once made, so it is built at most
        // once per element however many candidates ask for it.
        const auto keyOf = [&]() -> const QString& {
            if (key.isNull())
                key = attributesKey(tag, attributes);
            return key;
        };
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
                // The way of hiding may come from an ancestor. A hidden link is a finding by
                // itself once it is new, while one in sight only counts towards a burst.
                if (!hidden.isEmpty()) {
                    // The way of hiding belongs to the key, so a link that the baseline shows in
                    // sight is new as soon as it is hidden.
                    add(QStringLiteral("hidden ") + keyOf() + hidden, Kind::HiddenLink,
                        QStringLiteral("隐藏的外部链接"), address, hidden);
                } else {
                    // No detail is given, since compare writes one finding for the whole burst and
                    // uses only the address and offset of these links.
                    add(QStringLiteral("link ") + keyOf(), Kind::HiddenLink, QString(), address);
                    // Marks the candidate that add has just appended, so nothing may be added
                    // between the two lines.
                    page.candidates.back().countsForBurst = true;
                }
            }
        }
        if (el.tag == GUMBO_TAG_TITLE)
            page.headings.push_back({QStringLiteral("标题"), textOf(el).simplified(), offset});
        // A meta element is also among the watched ones; there it is judged as a refresh, here it
        // is read for its keywords or description.
        if (el.tag == GUMBO_TAG_META) {
            const QString name = value("name").toLower();
            if (name == QLatin1String("keywords") || name == QLatin1String("description"))
                page.headings.push_back({name == QLatin1String("keywords")
                                             ? QStringLiteral("关键词")
                                             : QStringLiteral("描述"),
                                         value("content").simplified(), offset});
        }
        // Runs for watched elements too, so a frame or script with a handler gives a candidate
        // besides its own entry. Two handlers on one element give two candidates, kept apart by
        // the name at the end of the key. An empty handler does nothing and is passed over.
        for (const auto& [name, handler] : attributes.list) {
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
            // Schemes are not case-sensitive, so "JavaScript:" must be found as well.
            const QString source = found->trimmed().toLower();
            const bool script = source.startsWith(QLatin1String("javascript:"));
            // Pictures are written inline as data: addresses all the time.
            const bool data = source.startsWith(QLatin1String("data:")) &&
                              el.tag != GUMBO_TAG_IMG &&
                              !source.startsWith(QLatin1String("data:image/"));
            // The attribute's name ends the key, so that two such sources on one element stay
            // separate candidates.
            if (script || data) {
                add(QStringLiteral("source ") + keyOf() + QLatin1Char(' ') + name, Kind::Obfuscated,
                    QStringLiteral("%1 的 %2 来源")
                        .arg(name,
                             script ? QStringLiteral("javascript:") : QStringLiteral("data:")));
            }
        }
        // A foreign base sends the page's relative addresses to the other host, although the
        // elements that use them look unchanged.
        if (el.tag == GUMBO_TAG_BASE) {
            const QUrl address = foreign(value("href"));
            if (!address.isEmpty())
                add(QStringLiteral("base ") + keyOf(), Kind::Obfuscated,
                    QStringLiteral("外部 <base href>"), address);
        }
        if (el.tag == GUMBO_TAG_FORM) {
            const QUrl address = foreign(value("action"));
            if (!address.isEmpty())
                add(QStringLiteral("form ") + keyOf(), Kind::Obfuscated,
                    QStringLiteral("表单提交到外部网站"), address);
        }
    }

    // What the kinds beyond loading code make of an inline script.
    QList<SuspiciousChange> scriptFindings(const QString& script) const
    {
        using Kind = SuspiciousChange::Kind;
        // The tests below are independent of each other, so one script can give several findings.
        // Their order here is the order in which they are reported, since they all share the
        // script's offset.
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
        // Three things must come together: reading the referrer or user agent, acting on the page,
        // and naming a search engine. A script that reads the referrer without naming an engine
        // gives no finding here.
        if (has(readsVisitor) && has(acts)) {
            QStringList names;
            // Names are taken in lower case, once each and in the script's order: "Baiduspider"
            // followed by "baidu" gives "baidu" and "spider".
            for (auto it = engines.globalMatch(script); it.hasNext();) {
                const QString name = it.next().captured(0).toLower();
                if (!names.contains(name))
                    names.append(name);
            }
            if (!names.isEmpty())
                add(Kind::Cloaking, QStringLiteral("脚本按来路或浏览器标识查找 %1")
                                        .arg(names.join(QStringLiteral("、"))));
        }
        // The look-ahead keeps comparisons out: "document.title = x" matches and "document.title
        // == x" does not.
        static const QRegularExpression titleWrite(
            QStringLiteral("document\\s*\\.\\s*title\\s*=(?!=)"));
        if (has(titleWrite))
            add(Kind::SeoHijack, QStringLiteral("脚本改写 document.title"));
        static const QRegularExpression packer(
            QStringLiteral("eval\\s*\\(\\s*function\\s*\\(\\s*p\\s*,\\s*a\\s*,\\s*c\\s*,\\s*k\\s*,"
                           "\\s*e\\s*,\\s*[dr]\\s*\\)"));
        if (has(packer))
            add(Kind::Obfuscated, QStringLiteral("eval(function(p,a,c,k,e,d)… 压缩混淆"));
        // Needs at least 20 escapes in a row, of either form. A plain character between them
        // starts the count again, so a few escaped letters in a text do not match.
        static const QRegularExpression escapes(
            QStringLiteral("(?:\\\\x[0-9a-fA-F]{2}|\\\\u[0-9a-fA-F]{4}){20,}"));
        if (has(escapes))
            add(Kind::Obfuscated, QStringLiteral("长串 \\x/\\u 转义字符"));
        // Nineteen numbers followed by commas and one more make at least 20 codes, written out as
        // decimals; a call with a variable does not match.
        static const QRegularExpression charCodes(
            QStringLiteral("fromCharCode\\s*\\(\\s*(?:\\d+\\s*,\\s*){19,}\\d+"));
        if (has(charCodes))
            add(Kind::Obfuscated, QStringLiteral("String.fromCharCode 拼出长串代码"));
        // Only a quoted text of 100 characters or more, written directly in the call, counts; a
        // shorter text or a variable does not.
        static const QRegularExpression longAtob(
            QStringLiteral("atob\\s*\\(\\s*['\"][A-Za-z0-9+/=\\s]{100,}['\"]"));
        if (has(longAtob))
            add(Kind::Obfuscated, QStringLiteral("atob 解码长字符串"));
        // The group captures an address that names its host, with or without a scheme, up to the
        // closing quote, space or bracket. The optional backslash admits a quote escaped inside a
        // script's string. Links within the site, such as "/news", do not match.
        static const QRegularExpression writesLink(
            QStringLiteral("<a\\s[^>]*?href\\s*=\\s*\\\\?['\"]?((?:https?:)?//[^'\"\\\\\\s>]+)"),
            QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression writes(
            QStringLiteral("document\\s*\\.\\s*write|innerHTML|insertAdjacentHTML"));
        if (has(writes)) {
            // Stops at the first foreign link, so a script that writes dozens of them gives one
            // finding. Links to the site's own hosts are passed over on the way.
            for (auto it = writesLink.globalMatch(script); it.hasNext();) {
                const QUrl address = foreign(it.next().captured(1));
                if (!address.isEmpty()) {
                    add(Kind::HiddenLink, QStringLiteral("脚本写入的外部链接"), address);
                    break;
                }
            }
        }
        return found;
    }

private:
    // "/news/1.html": most links of a page, told without resolving them. A
    // second slash, a backslash or a tab or line break after the first (which
    // an address parser drops) may lead to another host, and goes the long way.
    static bool pathOnThisHost(const QString& address)
    {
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
    static QString refreshTarget(const QString& content)
    {
        // A semicolon is looked for before a comma. With neither, the content is only a delay that
        // reloads the same page, and there is no target.
        qsizetype at = content.indexOf(QLatin1Char(';'));
        if (at < 0)
            at = content.indexOf(QLatin1Char(','));
        if (at < 0)
            return {};
        QString rest = content.mid(at + 1).trimmed();
        // "url" is dropped only when an equals sign follows, with or without spaces. In "5;
        // urls/a.html" the word is part of the address, so the whole of it is kept.
        if (rest.startsWith(QLatin1String("url"), Qt::CaseInsensitive)) {
            const QString afterUrl = rest.mid(3).trimmed();
            if (afterUrl.startsWith(QLatin1Char('=')))
                rest = afterUrl.mid(1).trimmed();
        }
        if (rest.size() >= 2 &&
            (rest.front() == QLatin1Char('\'') || rest.front() == QLatin1Char('"'))) {
            // Takes what stands between the quotes: for 'a' b the closing quote is at 2 and one
            // character is taken. Without a closing quote, the length of -1 takes everything after
            // the opening one.
            const qsizetype close = rest.indexOf(rest.front(), 1);
            rest = rest.mid(1, close < 0 ? -1 : close - 1);
        }
        return rest.trimmed();
    }

    // A size of 0 or 1 pixel: "0", "1", "0px", "1.0px".
    static bool tiny(QString size)
    {
        // Stricter about units than tinyLength: only "px" is removed, so "1%" or "1em" does not
        // parse and is not tiny.
        size = size.trimmed().toLower();
        if (size.endsWith(QLatin1String("px")))
            size.chop(2);
        bool ok = false;
        const double value = size.trimmed().toDouble(&ok);
        return ok && value >= 0 && value <= 1;
    }

    static QString hiddenBy(const Element& element)
    {
        // The attributes are tried before the style, and the first hit is reported. One tiny side
        // is enough: width 0 with height 500 gives "width=0".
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
            value.remove(QLatin1String("!important"));
            value = value.trimmed();
            // A width or height counts without any overflow declaration, unlike in
            // hidingDeclarations, since a frame's content cannot spill out of its box.
            if ((property == QLatin1String("display") && value == QLatin1String("none")) ||
                (property == QLatin1String("visibility") && value == QLatin1String("hidden")) ||
                ((property == QLatin1String("width") || property == QLatin1String("height")) &&
                 tiny(value)))
                return property + QLatin1Char(':') + value;
        }
        return {};
    }

    static QStringList scriptCalls(const QString& script)
    {
        // The order of this table is the order of the names in the result. The word boundary keeps
        // "medieval(" from counting as eval, "writeln" counts as document.write, and "location="
        // also covers location.href, replace and assign, but not a comparison with "==".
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

    QUrl m_site;
    QString m_ownHost;
};

// The walks over a tree below go without recursion, since a page of deeply
// nested tags must not exhaust the stack.

// What the style sheets of a tree hide, by selector.
void readSheets(const HtmlTree& tree, QHash<QString, QString>& hiddenBySheet)
{
    std::vector<const GumboNode*> stack{tree.root()};
    while (!stack.empty()) {
        const GumboNode* node = stack.back();
        stack.pop_back();
        // A node's content is a union, so its element part may be read only after this test. Text
        // and comments have no children to visit anyway.
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE)
            continue;
        const GumboElement& el = node->v.element;
        // A selector that several sheets hide keeps the way named by the last one visited.
        if (el.tag == GUMBO_TAG_STYLE)
            hiddenBySheet.insert(hiddenSelectors(textOf(el)));
        // Pushed from last to first, so that the stack gives the children back in page order.
        for (unsigned i = el.children.length; i > 0; --i)
            stack.push_back(static_cast<const GumboNode*>(el.children.data[i - 1]));
    }
}

// The elements of one tree, a whole page or a slice of one, in page order.
// An element opened again in a slice was read with the slice before; it is
// read once more only for how it hides what is inside it.
void readElements(const HtmlTree& tree, const Judge& judge,
                  const QHash<QString, QString>& hiddenBySheet, ParsedPage& page)
{
    // Each node with how its ancestors hide it.
    std::vector<std::pair<const GumboNode*, QString>> stack{{tree.document(), QString()}};
    while (!stack.empty()) {
        // The entry is moved out before it is popped, since popping destroys it and the pushes
        // below may move the vector's storage.
        auto [node, hiddenAbove] = std::move(stack.back());
        stack.pop_back();
        const GumboVector* children = nullptr;
        QString hidden = hiddenAbove;
        if (node->type == GUMBO_NODE_DOCUMENT) {
            children = &node->v.document.children;
        } else if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) {
            const GumboElement& el = node->v.element;
            children = &el.children;
            const bool reopened = tree.isReopened(el.start_pos.offset);
            // Positions in a slice's tree are turned into positions in the page, so that findings
            // from different slices can be sorted together and given lines.
            const qsizetype offset = tree.pageOffset(el.start_pos.offset);
            const Attributes attributes = attributesOf(el);
            const QString& tag = HtmlTree::knownTagName(el.tag);
            // The outermost way of hiding wins: below a hidden element nothing more is looked up,
            // and a link there is reported with the ancestor's way.
            if (hidden.isEmpty())
                hidden = hiddenHow(el, attributes, hiddenBySheet);
            if (!reopened && watched(el.tag)) {
                Element element;
                element.tag = tag;
                element.offset = offset;
                element.attributes = attributes;
                if (el.tag == GUMBO_TAG_SCRIPT)
                    element.scriptText = textOf(el);
                // Comes after the tag, attributes and script text, since all three go into it.
                element.key = elementKey(element);
                page.watched.push_back(std::move(element));
            }
            // Called for watched elements too, as they can have event handlers or script sources
            // besides what judge makes of them.
            if (!reopened)
                judge.readElement(el, tag, attributes, hidden, offset, page);
        }
        if (children) {
            // Each child gets the hiding in force here, including what this element adds, so it
            // reaches links at any depth.
            for (unsigned i = children->length; i > 0; --i)
                stack.emplace_back(static_cast<const GumboNode*>(children->data[i - 1]), hidden);
        }
    }
}

ParsedPage readPage(const HtmlSlices& html, const Judge& judge)
{
    ParsedPage page;
    // The style sheets first: a class they hide hides links anywhere in the page.
    QHash<QString, QString> hiddenBySheet;
    // A page held as one tree is searched for its style elements. A sliced one hands over the text
    // of its sheets, because a sheet in a late slice can hide links in the first.
    if (const HtmlTree* whole = html.whole()) {
        readSheets(*whole, hiddenBySheet);
    } else {
        for (const QByteArray& sheet : html.styleSheets())
            hiddenBySheet.insert(hiddenSelectors(QString::fromUtf8(sheet)));
    }
    // The trees add to one page in turn, which keeps the elements of all slices together for
    // compare.
    html.forEach([&](const HtmlTree& tree) { readElements(tree, judge, hiddenBySheet, page); });
    return page;
}

// New links to other hosts in sight, from this many on, are a burst.
constexpr int kLinkBurst = 10;

} // namespace

SuspiciousChangeFinder::Reading SuspiciousChangeFinder::read(const HtmlSlices& html,
                                                             const QUrl& siteAddress)
{
    Reading reading;
    // The judge is needed only during the walk. The finished page is const behind a shared
    // pointer, so holders of it can share it without copying.
    reading.m_page =
        std::make_shared<const SuspiciousFinderPage>(readPage(html, Judge(siteAddress)));
    return reading;
}

QList<SuspiciousChange> SuspiciousChangeFinder::find(const PageLines& baseline,
                                                     const PageLines& changed,
                                                     const QUrl& siteAddress)
{
    // One tree at a time: a parsed page is many times its size.
    const Reading before = read(HtmlSlices(baseline.utf8()), siteAddress);
    const Reading after = read(HtmlSlices(changed.utf8()), siteAddress);
    // The changed page's lines go along because the offsets kept in its reading refer to its text.
    return compare(before, after, changed, siteAddress);
}

QList<SuspiciousChange> SuspiciousChangeFinder::compare(const Reading& baselineReading,
                                                        const Reading& changedReading,
                                                        const PageLines& changed,
                                                        const QUrl& siteAddress)
{
    using Kind = SuspiciousChange::Kind;
    const Judge judge(siteAddress);
    static const SuspiciousFinderPage kEmpty;
    // A reading without a page counts as an empty page, so with such a baseline everything in the
    // changed page is new. The empty page is static because these references need it to outlive
    // the expression.
    const ParsedPage& before = baselineReading.m_page ? *baselineReading.m_page : kEmpty;
    const ParsedPage& after = changedReading.m_page ? *changedReading.m_page : kEmpty;

    // Counted, so that a second copy of something the baseline has once is new.
    QHash<QString, int> seen;
    // Elements and candidates share one table. Their keys cannot meet: a candidate's starts with a
    // word and a space, an element's with its tag and a control character.
    for (const Element& element : before.watched)
        ++seen[element.key];
    for (const Candidate& candidate : before.candidates)
        ++seen[candidate.key];
    // Uses up one baseline copy per call, so it must be asked exactly once for each item. With one
    // copy in the baseline and two in the changed page, the first lowers the count from 1 to 0 and
    // is old, and the second is new.
    const auto isNew = [&seen](const QString& key) {
        auto it = seen.find(key);
        if (it != seen.end() && it.value() > 0) {
            --it.value();
            return false;
        }
        return true;
    };

    std::vector<std::pair<qsizetype, SuspiciousChange>> found;
    for (const Element& element : after.watched) {
        if (!isNew(element.key))
            continue;
        if (element.tag == QLatin1String("script") &&
            !element.attributes.contains(QStringLiteral("src"))) {
            // A script of a named kind says more than the calls it makes.
            const QList<SuspiciousChange> named = judge.scriptFindings(element.scriptText);
            // Named findings replace the general one, so a script is not reported again for the
            // eval or document.write that it also contains.
            if (!named.isEmpty()) {
                for (const SuspiciousChange& change : named)
                    found.emplace_back(element.offset, change);
                continue;
            }
        }
        SuspiciousChange change = judge.judge(element);
        // A new element is no finding by itself: a script from the site's own host or a visible
        // frame of its own pages is dropped here.
        if (change.isForeign() || change.isHidden() || !change.scriptCalls.isEmpty())
            found.emplace_back(element.offset, change);
    }

    // Holds pointers into the changed page's candidates, which stay valid because that page is
    // const.
    std::vector<const Candidate*> burst;
    for (const Candidate& candidate : after.candidates) {
        if (!isNew(candidate.key))
            continue;
        if (candidate.countsForBurst)
            burst.push_back(&candidate);
        else
            found.emplace_back(candidate.offset, candidate.change);
    }
    // Nine new links in sight give no finding, while ten give a single one for all of them
    // together.
    if (burst.size() >= size_t(kLinkBurst)) {
        QStringList hosts;
        for (const Candidate* link : burst) {
            const QString host = link->change.foreignAddress.host();
            // Names at most three different hosts, in page order; the text ends in an ellipsis for
            // the rest.
            if (!hosts.contains(host) && hosts.size() < 3)
                hosts.append(host);
        }
        SuspiciousChange change;
        change.kind = Kind::HiddenLink;
        change.tag = QStringLiteral("a");
        change.detail = QStringLiteral("一次新增 %1 个外部链接（%2…）")
                            .arg(burst.size())
                            .arg(hosts.join(QStringLiteral("、")));
        // The one finding is placed at the first new link of the burst.
        found.emplace_back(burst.front()->offset, change);
    }

    // A title, keywords or description that gained a word of the list.
    for (const Heading& heading : after.headings) {
        // A page can have more than one heading of a kind, so all the old ones are joined, with
        // line breaks to keep a match from running across two of them.
        QString was;
        for (const Heading& old : before.headings) {
            if (old.what == heading.what)
                was += old.text + QLatin1Char('\n');
        }
        // Passes over a heading that is unchanged or a part of an old one. An empty heading ends
        // here too, since every text contains the empty one.
        if (was.contains(heading.text))
            continue;
        const QString word = InjectionWords::firstIn(heading.text);
        // A word that the old headings already had is no gain, so a site that writes about such
        // things can reword its title without a finding.
        if (word.isEmpty() || was.contains(word, Qt::CaseInsensitive))
            continue;
        SuspiciousChange change;
        change.kind = Kind::SeoHijack;
        change.tag = heading.what == QLatin1String("标题") ? QStringLiteral("title")
                                                           : QStringLiteral("meta");
        // The texts are filled in by one arg call, so a "%3" in the page's own title stays as it
        // is. The title is cut to 80 characters to keep the finding short.
        change.detail =
            QStringLiteral("%1改为“%2”（含“%3”）").arg(heading.what, heading.text.left(80), word);
        found.emplace_back(heading.offset, change);
    }

    // Findings were gathered by sort and are now put in page order. The stable sort keeps several
    // findings of one element in the order they were made.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<SuspiciousChange> changes;
    changes.reserve(qsizetype(found.size()));
    for (auto& [offset, change] : found) {
        // The offsets belong to the changed page, so the lines passed in must be those of the page
        // that changedReading was made from.
        change.line = changed.lineAt(offset);
        changes.append(std::move(change));
    }
    return changes;
}
