#include "HistoryExport.h"

#include "HistoryCsv.h"
#include "history/HistoryReader.h"
#include "history/HistorySchema.h"
#include "history/HistoryStore.h"
#include "history/HistoryWriter.h"
#include "history/SqliteConnection.h"
#include "sites/SiteList.h"
#include "sites/SiteTable.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <cstdio>

namespace {
// A file of an older version, as the program left it before an update, is
// brought to the current one first, as the program's next start would; the
// reader reads only the current version. Anything else is left as it is.
void bringUpToDate(const QString& path)
{
    qint64 version = -1;
    {
        SqliteConnection db;
        if (db.open(path, true))
            version = db.pragmaValue("PRAGMA user_version");
    }
    if (version < 1 || version >= HistorySchema::kVersion)
        return;
    HistoryWriter writer(path, {}, {});
    writer.start();
    writer.stop();
}
} // namespace

int HistoryExport::run(const QString& siteFolder, const QDate& from, const QDate& to)
{
    const QString path = QDir(siteFolder).filePath(QString::fromLatin1(HistoryStore::kFileName));
    // A folder that keeps no history yet has no days to tell: the header alone.
    const bool exists = QFileInfo::exists(path);
    if (exists)
        bringUpToDate(path);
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
