#include "change/SuspiciousChangeFinder.h"

#include "change/PageLines.h"

#include <QHash>
#include <QRegularExpression>

#include <gumbo.h>

#include <algorithm>
#include <vector>

namespace {

// An element of a kind that can load or run code.
struct Element
{
    QString tag;
    QHash<QString, QString> attributes; // names in lower case
    QString scriptText;                 // an inline script's text
    qsizetype offset = 0;               // of its start tag in the UTF-8 text
    QString key;                        // what makes two elements the same

    QString attribute(const char* name) const
    {
        return attributes.value(QString::fromLatin1(name)).trimmed();
    }
};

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

QString elementKey(const Element& element)
{
    QStringList parts;
    for (auto it = element.attributes.cbegin(); it != element.attributes.cend(); ++it) {
        if (it.key() != QLatin1String("nonce"))
            parts.append(it.key() + QLatin1Char('=') + it.value().simplified());
    }
    parts.sort();
    return element.tag + QLatin1Char('\x1f') + parts.join(QLatin1Char('\x1f')) +
           QLatin1Char('\x1e') + element.scriptText.simplified();
}

// The watched elements of a page, in document order. The tree is walked
// without recursion: a page of deeply nested tags must not exhaust the stack.
std::vector<Element> watchedElements(const QByteArray& utf8)
{
    std::vector<Element> elements;
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0; // the parse errors are not wanted, only the tree
    GumboOutput* output = gumbo_parse_with_options(&options, utf8.constData(), size_t(utf8.size()));
    std::vector<const GumboNode*> stack{output->document};
    while (!stack.empty()) {
        const GumboNode* node = stack.back();
        stack.pop_back();
        const GumboVector* children = nullptr;
        if (node->type == GUMBO_NODE_DOCUMENT) {
            children = &node->v.document.children;
        } else if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) {
            const GumboElement& el = node->v.element;
            children = &el.children;
            if (watched(el.tag)) {
                Element element;
                element.tag = QString::fromUtf8(gumbo_normalized_tagname(el.tag));
                element.offset = qsizetype(el.start_pos.offset);
                for (unsigned i = 0; i < el.attributes.length; ++i) {
                    const auto* attr = static_cast<const GumboAttribute*>(el.attributes.data[i]);
                    element.attributes.insert(QString::fromUtf8(attr->name).toLower(),
                                              QString::fromUtf8(attr->value));
                }
                if (el.tag == GUMBO_TAG_SCRIPT) {
                    for (unsigned i = 0; i < el.children.length; ++i) {
                        const auto* child = static_cast<const GumboNode*>(el.children.data[i]);
                        if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_CDATA ||
                            child->type == GUMBO_NODE_WHITESPACE)
                            element.scriptText += QString::fromUtf8(child->v.text.text);
                    }
                }
                element.key = elementKey(element);
                elements.push_back(std::move(element));
            }
        }
        if (children) {
            for (unsigned i = children->length; i > 0; --i)
                stack.push_back(static_cast<const GumboNode*>(children->data[i - 1]));
        }
    }
    gumbo_destroy_output(&options, output);
    return elements;
}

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
        if (address.isEmpty())
            return {};
        const QUrl url = m_site.resolved(QUrl(address));
        const QString host = url.host().toLower();
        if (host.isEmpty() || host == m_ownHost ||
            (!m_ownHost.isEmpty() && host.endsWith(QLatin1Char('.') + m_ownHost)))
            return {};
        return url;
    }

    SuspiciousChange judge(const Element& element) const
    {
        SuspiciousChange change;
        change.tag = element.tag;
        const QString& tag = element.tag;
        if (tag == QLatin1String("script")) {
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

private:
    // The address of a refresh's content, "5; url=http://x.example/".
    static QString refreshTarget(const QString& content)
    {
        qsizetype at = content.indexOf(QLatin1Char(';'));
        if (at < 0)
            at = content.indexOf(QLatin1Char(','));
        if (at < 0)
            return {};
        QString rest = content.mid(at + 1).trimmed();
        if (rest.startsWith(QLatin1String("url"), Qt::CaseInsensitive)) {
            const QString afterUrl = rest.mid(3).trimmed();
            if (afterUrl.startsWith(QLatin1Char('=')))
                rest = afterUrl.mid(1).trimmed();
        }
        if (rest.size() >= 2 &&
            (rest.front() == QLatin1Char('\'') || rest.front() == QLatin1Char('"'))) {
            const qsizetype close = rest.indexOf(rest.front(), 1);
            rest = rest.mid(1, close < 0 ? -1 : close - 1);
        }
        return rest.trimmed();
    }

    // A size of 0 or 1 pixel: "0", "1", "0px", "1.0px".
    static bool tiny(QString size)
    {
        size = size.trimmed().toLower();
        if (size.endsWith(QLatin1String("px")))
            size.chop(2);
        bool ok = false;
        const double value = size.trimmed().toDouble(&ok);
        return ok && value >= 0 && value <= 1;
    }

    static QString hiddenBy(const Element& element)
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

    static QStringList scriptCalls(const QString& script)
    {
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

} // namespace

QList<SuspiciousChange> SuspiciousChangeFinder::find(const PageLines& baseline,
                                                     const PageLines& changed,
                                                     const QUrl& siteAddress)
{
    // Counted, so that a second copy of an element the baseline has once is new.
    QHash<QString, int> before;
    for (const Element& element : watchedElements(baseline.utf8()))
        ++before[element.key];

    const Judge judge(siteAddress);
    QList<SuspiciousChange> changes;
    for (const Element& element : watchedElements(changed.utf8())) {
        auto it = before.find(element.key);
        if (it != before.end() && it.value() > 0) {
            --it.value();
            continue;
        }
        SuspiciousChange change = judge.judge(element);
        if (change.isForeign() || change.isHidden() || !change.scriptCalls.isEmpty()) {
            change.line = changed.lineAt(element.offset);
            changes.append(change);
        }
    }
    return changes;
}
