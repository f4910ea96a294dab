#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// An element that a changed page has and its baseline page had not, of the
// kinds planted to make visitors load code from elsewhere: a script, frame,
// plug-in object, style sheet or refresh that loads from a foreign host, a
// hidden frame, or an inline script that builds or writes code at run time.
struct SuspiciousChange
{
    // The element's tag in lower case: "script", "iframe", "frame", "object",
    // "embed", "link" or "meta".
    QString tag;
    // The address it loads, resolved against the site's address; set only
    // when that lies on another host than the site's.
    QUrl foreignAddress;
    // How a frame is hidden, as found: "width=0", "height=1", "display:none",
    // "visibility:hidden"; empty for a frame in sight and other elements.
    QString hiddenBy;
    // What an inline script does of "eval", "unescape", "document.write",
    // "String.fromCharCode", "atob" and "location=", in that order.
    QStringList scriptCalls;
    // The element's line (from 1) in the changed page as its diff cuts it.
    int line = 0;

    bool isForeign() const { return !foreignAddress.isEmpty(); }
    bool isHidden() const { return !hiddenBy.isEmpty(); }
    // A short description in Chinese, such as "新增外部脚本：http://x.example/a.js".
    QString description() const;

    friend bool operator==(const SuspiciousChange&, const SuspiciousChange&) = default;
};
