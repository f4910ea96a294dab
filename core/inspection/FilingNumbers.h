#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The filing numbers a Chinese site must show, read from its page: the ICP
// filing number (京ICP备12345678号-1) that must link to the filing system
// itself, the public-security filing number (京公网安备 11010502000001号)
// with its link, and a government site's 网站标识码. A site that loses its
// number from the footer, or whose number changes, risks its filing; a link
// through a script is not one inspectors accept.
class FilingNumbers
{
public:
    struct Number
    {
        QString text;          // as written, spaces removed: "京ICP备12345678号-1"
        bool linked = false;   // inside a link straight to its filing system
        bool scripted = false; // inside a link that goes there only through a script
        bool operator==(const Number&) const = default;
    };

    struct Found
    {
        QList<Number> icp;
        QList<Number> police;
        QStringList siteCodes; // 网站标识码
        bool operator==(const Found&) const = default;
    };

    // Reads the numbers from a page's UTF-8 HTML.
    static Found read(const QByteArray& utf8Html);

    // What an inspector would mark, in Chinese, comparing the page with what
    // it showed last time (`before`, empty for the first reading) and with
    // the 网站标识码 the operator set (empty when the site is not a
    // government site's).
    static QStringList findings(const Found& now, const Found* before, const QString& siteCode);

    // The filing systems' hosts a number must link to.
    static bool isIcpSystem(const QString& href);
    static bool isPoliceSystem(const QString& href);
};
