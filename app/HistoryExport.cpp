#include "HistoryExport.h"

#include "HistoryCsv.h"
#include "history/HistoryReader.h"
#include "history/HistoryStore.h"
#include "sites/SiteList.h"
#include "sites/SiteTable.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <cstdio>

int HistoryExport::run(const QString& siteFolder, const QDate& from, const QDate& to)
{
    const QString path = QDir(siteFolder).filePath(QString::fromLatin1(HistoryStore::kFileName));
    // A folder that keeps no history yet has no days to tell: the header alone.
    const bool exists = QFileInfo::exists(path);
    HistoryReader reader(exists ? path : QString());
    if (exists && !reader.isOpen()) {
        const QString message = QStringLiteral("duvidar: 无法读取历史记录文件 %1\n").arg(path);
        std::fputs(message.toLocal8Bit().constData(), stderr);
        return 1;
    }
    // Names and addresses as the site list has them now.
    SiteList sites(siteFolder);
    sites.load();
    QHash<SiteId, HistoryCsv::SiteNames> names;
    for (int number = 1; number <= sites.table()->count(); ++number) {
        const SiteRowRef row = sites.table()->at(number);
        if (row && row->id != kNoSite)
            names.insert(row->id, HistoryCsv::SiteNames{row->name, row->url});
    }
    const QByteArray csv =
        HistoryCsv::dailyUptime(reader.days(kNoSite, from.startOfDay().toMSecsSinceEpoch(),
                                            to.addDays(1).startOfDay().toMSecsSinceEpoch()),
                                [&names](SiteId site) { return names.value(site); });
    std::fwrite(csv.constData(), 1, static_cast<size_t>(csv.size()), stdout);
    std::fflush(stdout);
    return 0;
}
