#include "change/SuspiciousChange.h"

QString SuspiciousChange::description() const
{
    const QString address = foreignAddress.toString();
    if (tag == QLatin1String("iframe") || tag == QLatin1String("frame")) {
        if (isHidden() && isForeign())
            return QStringLiteral("新增隐藏的外部框架（%1）：%2").arg(hiddenBy, address);
        if (isHidden())
            return QStringLiteral("新增隐藏框架（%1）").arg(hiddenBy);
        return QStringLiteral("新增外部框架：%1").arg(address);
    }
    if (tag == QLatin1String("script")) {
        if (isForeign())
            return QStringLiteral("新增外部脚本：%1").arg(address);
        return QStringLiteral("新增可疑内联脚本（%1）").arg(scriptCalls.join(QStringLiteral("、")));
    }
    if (tag == QLatin1String("object") || tag == QLatin1String("embed"))
        return QStringLiteral("新增外部插件对象：%1").arg(address);
    if (tag == QLatin1String("link"))
        return QStringLiteral("新增外部样式表：%1").arg(address);
    if (tag == QLatin1String("meta"))
        return QStringLiteral("新增跳转到外部网站：%1").arg(address);
    return QStringLiteral("新增可疑元素 <%1>").arg(tag);
}
