/*
 * Turns a finding into the Chinese text shown for it. description picks the form by kind:
 * code-loading findings are worded by their tag, while the others start with kindName and add
 * whatever details are set.
 */
#include "change/SuspiciousChange.h"

namespace {

QString loadsCodeDescription(const SuspiciousChange& change)
{
    const QString address = change.foreignAddress.toString();
    const QString& tag = change.tag;
    if (tag == QLatin1String("iframe") || tag == QLatin1String("frame")) {
        // Both values go into one arg call, so a percent sign in the hiding text, as in
        // "width:1%", cannot be taken for a place marker when the address is filled in.
        if (change.isHidden() && change.isForeign())
            return QStringLiteral("新增隐藏的外部框架（%1）：%2").arg(change.hiddenBy, address);
        if (change.isHidden())
            return QStringLiteral("新增隐藏框架（%1）").arg(change.hiddenBy);
        // Reached by frames that are not hidden; SuspiciousChangeFinder::compare keeps such a
        // frame only if it is foreign, so there is an address to show.
        return QStringLiteral("新增外部框架：%1").arg(address);
    }
    if (tag == QLatin1String("script")) {
        if (change.isForeign())
            return QStringLiteral("新增外部脚本：%1").arg(address);
        return QStringLiteral("新增可疑内联脚本（%1）")
            .arg(change.scriptCalls.join(QStringLiteral("、")));
    }
    if (tag == QLatin1String("object") || tag == QLatin1String("embed"))
        return QStringLiteral("新增外部插件对象：%1").arg(address);
    if (tag == QLatin1String("link"))
        return QStringLiteral("新增外部样式表：%1").arg(address);
    if (tag == QLatin1String("meta"))
        return QStringLiteral("新增跳转到外部网站：%1").arg(address);
    return QStringLiteral("新增可疑元素 <%1>").arg(tag);
}

} // namespace

QString SuspiciousChange::kindName() const
{
    switch (kind) {
    case Kind::LoadsCode:
        return QStringLiteral("可疑代码");
    case Kind::HiddenLink:
        return QStringLiteral("暗链");
    case Kind::SeoHijack:
        return QStringLiteral("黑帽SEO");
    case Kind::Cloaking:
        return QStringLiteral("蜘蛛劫持");
    case Kind::Obfuscated:
        return QStringLiteral("混淆代码");
    case Kind::SearchEngineView:
        return QStringLiteral("搜索引擎看到的页面不同");
    case Kind::HistoryHijack:
        return QStringLiteral("返回键劫持");
    }
    // Reached only by a value outside the enum. A new kind needs its own case above, or its name
    // comes out empty.
    return {};
}

QString SuspiciousChange::description() const
{
    if (kind == Kind::LoadsCode)
        return loadsCodeDescription(*this);
    if (kind == Kind::SearchEngineView)
        return detail.isEmpty() ? kindName() : kindName() + QStringLiteral("（%1）").arg(detail);
    // The parts follow in a fixed order: name, detail, hiding, address. A SeoHijack whose hiddenBy
    // is "display:none" and which has no foreign address ends after the bracketed hiding text.
    QString text = kindName() + QStringLiteral("：") + detail;
    if (isHidden())
        text += QStringLiteral("（%1）").arg(hiddenBy);
    if (isForeign())
        text += QStringLiteral("：") + foreignAddress.toString();
    return text;
}
