#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// Something a changed page has and its baseline page had not, of the kinds
// planted to make visitors load code from elsewhere or to sell the site's
// standing with search engines: a script, frame, plug-in object, style sheet
// or refresh that loads from a foreign host, a hidden frame, an inline script
// that builds or writes code at run time, hidden links, a rewritten title,
// a script that shows search engines another page, or obfuscated code.
struct SuspiciousChange
{
    enum class Kind
    {
        // Loads or runs code: the element's tag says which (the first kinds above).
        LoadsCode,
        // 暗链: a link to another host that visitors do not see, or a script
        // that writes such links, or many new links to other hosts at once.
        HiddenLink,
        // 黑帽SEO: the title, keywords or description turned to gambling or
        // porn terms, or a script that rewrites the title.
        SeoHijack,
        // 蜘蛛劫持: a script that looks for a search engine in the referrer or
        // the user agent, then redirects or writes content.
        Cloaking,
        // Packed or escaped code, new event handlers, javascript:/data:
        // sources, a foreign <base href>, a form posting to another host.
        Obfuscated,
        // The page fetched as a search engine's spider, or as a visitor who
        // came from a search engine, differs from the page a visitor sees.
        SearchEngineView,
        // 返回键劫持: a script that pushes entries into the visitor's history
        // and sends whoever presses Back to another page.
        HistoryHijack,
    };

    Kind kind = Kind::LoadsCode;
    // The element's tag in lower case: "script", "iframe", "frame", "object",
    // "embed", "link", "meta", "a", "title", "base", "form"...
    QString tag;
    // The address it loads, resolved against the site's address; set only
    // when that lies on another host than the site's.
    QUrl foreignAddress;
    // How a frame or link is hidden, as found: "width=0", "height=1",
    // "display:none", "visibility:hidden", "font-size:0"...; empty for an
    // element in sight.
    QString hiddenBy;
    // What an inline script does of "eval", "unescape", "document.write",
    // "String.fromCharCode", "atob" and "location=", in that order.
    QStringList scriptCalls;
    // For the kinds after LoadsCode: what was found, in the page's own words
    // (the new title, the spider names looked for, the packer's call...).
    QString detail;
    // The element's line (from 1) in the changed page as its diff cuts it.
    int line = 0;

    bool isForeign() const { return !foreignAddress.isEmpty(); }
    bool isHidden() const { return !hiddenBy.isEmpty(); }
    // A short description in Chinese, such as "新增外部脚本：http://x.example/a.js".
    QString description() const;
    // The kind's name in Chinese: "暗链", "黑帽SEO", "蜘蛛劫持", "混淆代码"...
    QString kindName() const;

    friend bool operator==(const SuspiciousChange&, const SuspiciousChange&) = default;
};
