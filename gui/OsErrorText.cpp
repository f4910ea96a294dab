/*
 * Turns an error kind and the system's message into one text for the operator. The kind picks a
 * fixed Chinese cause, which is then joined with the system text; either half may be missing.
 */
#include "OsErrorText.h"

namespace {
QString cause(SiteFile::ErrorKind kind, OsErrorText::Access access)
{
    using K = SiteFile::ErrorKind;
    switch (kind) {
    case K::None:
        return {};
    // The one kind whose wording depends on whether the file was being read or written.
    case K::PermissionDenied:
        return access == OsErrorText::Access::Read ? QStringLiteral("没有读取权限")
                                                   : QStringLiteral("没有写入权限");
    case K::ReadOnlyFile:
        return QStringLiteral("文件为只读");
    case K::ReadOnlyFileSystem:
        return QStringLiteral("磁盘为只读");
    case K::DiskFull:
        return QStringLiteral("磁盘空间不足");
    case K::NotFound:
        return QStringLiteral("找不到文件或文件夹");
    case K::IsFolder:
        return QStringLiteral("同名的文件夹占用了文件名");
    // These kinds have no wording of their own and share the general one, so the system text
    // carries the detail.
    case K::Other:
    case K::Empty:
    case K::BadForm:
    case K::BadNumber:
    case K::BadAddress:
    case K::BadExpression:
    case K::Taken:
        break;
    }
    return QStringLiteral("系统错误");
}
} // namespace

QString OsErrorText::describe(SiteFile::ErrorKind kind, const QString& systemText, Access access)
{
    const QString chinese = cause(kind, access);
    if (systemText.isEmpty())
        return chinese;
    // Kind None has no cause, so the system text stands alone, without parentheses.
    if (chinese.isEmpty())
        return systemText;
    return chinese + u'（' + systemText + u'）';
}
