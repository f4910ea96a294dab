/*
 * Tells the operator, in Chinese, how reading the site list went, sorting the outcomes by weight.
 * A list that could not be read is reported in a message box and ends the work there. Otherwise a
 * list file that cannot be created or a damaged settings file goes to the notice panel, and the
 * smaller findings are collected and joined into one status line.
 */
#include "LoadNotices.h"

#include "MainStatusBar.h"
#include "MessageBox.h"
#include "OsErrorText.h"
#include "sites/DataFolder.h"

void LoadNotices::tell(const Result<SiteList::Loaded>& loaded, MainStatusBar* status)
{
    if (!loaded.ok()) {
        MessageBox::show(QStringLiteral("无法读取网站列表文件 %1：%2")
                             .arg(QLatin1String(DataFolder::kSiteFileName),
                                  OsErrorText::describe(loaded.error().kind, loaded.error().text,
                                                        OsErrorText::Access::Read)));
    } else if (const std::optional<Error>& unwritable = loaded->notWritable) {
        // Told now rather than at the first add, in the panel the operator reads anyway.
        const QString text = QStringLiteral("网站列表文件 %1 无法创建，添加的网站将无法保存：%2")
                                 .arg(QLatin1String(DataFolder::kSiteFileName),
                                      OsErrorText::describe(unwritable->kind, unwritable->text));
        status->showNotice(text);
    }
    // Below this point the value behind `loaded` is read, and a failed result has none.
    if (!loaded.ok())
        return;
    // damagedSettingsKept holds the error of a failed rename and decides the wording; the new file
    // name is used when it is empty.
    if (!loaded->damagedSettingsMovedTo.isEmpty() || loaded->damagedSettingsKept) {
        // Kept in the panel: the status line gives way to the first pass.
        const QString text =
            loaded->damagedSettingsKept
                ? QStringLiteral("网站设置文件 %1 已损坏且无法改名保存，本次运行不会写入它：%2")
                      .arg(QLatin1String(DataFolder::kSettingsFileName),
                           OsErrorText::describe(loaded->damagedSettingsKept->kind,
                                                 loaded->damagedSettingsKept->text))
                : QStringLiteral("网站设置文件 %1 已损坏，已改名为 %2 保存，并新建了 %1")
                      .arg(QLatin1String(DataFolder::kSettingsFileName),
                           loaded->damagedSettingsMovedTo);
        status->showNotice(text);
    }
    // Collected first, because a second message in the status line would replace the first.
    QStringList notices;
    if (loaded->incompleteLastSite)
        notices << QStringLiteral("网站列表文件 %1 的最后一个网站不完整，缺少的项显示为空")
                       .arg(QLatin1String(DataFolder::kSiteFileName));
    if (!loaded->utf8Sites.isEmpty()) {
        constexpr qsizetype kNamed = 5;
        const QStringList& sites = loaded->utf8Sites;
        // Seven sites give the first five names followed by 等 7 个网站, which is the total and not
        // the remainder; five or fewer are named in full.
        QString names = sites.mid(0, kNamed).join(QStringLiteral("、"));
        if (sites.size() > kNamed)
            names += QStringLiteral("等 %1 个网站").arg(sites.size());
        const QString file = QLatin1String(DataFolder::kSiteFileName);
        // The texts go into one arg() call, which fills the places in a single pass, so a %1
        // inside a site's name stays as it is.
        if (const std::optional<Error>& failed = loaded->utf8NotRewritten)
            notices << QStringLiteral(
                           "网站列表文件 %1 中 %2 是 UTF-8 编码，已按 UTF-8 读取，但无法改存为 "
                           "GB18030：%3")
                           .arg(file, names, OsErrorText::describe(failed->kind, failed->text));
        else
            notices << QStringLiteral(
                           "网站列表文件 %1 中 %2 是 UTF-8 编码，已按 UTF-8 读取并改存为 GB18030")
                           .arg(file, names);
    }
    if (!notices.isEmpty())
        status->showStatus(notices.join(QStringLiteral("；")));
}
