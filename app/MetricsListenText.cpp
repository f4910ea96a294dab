/*
 * Puts a refused listen address into words, quoting the error's text where it names the offending
 * part.
 */
#include "MetricsListenText.h"

QString MetricsListenText::describe(const Error& error)
{
    switch (error.kind) {
    case ErrorKind::Empty:
        return QStringLiteral("没有给出端口");
    case ErrorKind::BadForm:
        return QStringLiteral("IPv6 地址要写成 [地址]:端口");
    case ErrorKind::BadNumber:
        return QStringLiteral("端口 %1 无效").arg(error.text);
    case ErrorKind::BadAddress:
        return QStringLiteral("地址 %1 不是数字形式的 IP 地址").arg(error.text);
    default:
        break;
    }
    // Kinds without wording of their own show the error's text unchanged.
    return error.text;
}
