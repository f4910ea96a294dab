/*
 * Builds the whole list as one CSV text, header first, and encodes it once at the end.
 */
#include "sites/SiteExport.h"

#include "sites/DelimitedText.h"
#include "sites/SiteImport.h"
#include "sites/SiteListText.h"

#include <QJsonDocument>

QByteArray SiteExport::csv(const QList<SiteEntry>& sites)
{
    QString text = DelimitedText::csvLine(SiteImport::exportTitles()) + QStringLiteral("\r\n");
    for (const SiteEntry& s : sites) {
        // The group has its own column.
        SiteSettings own = s.settings;
        // Cleared in the copy only; the row below still reads the group from s.
        own.group.clear();
        const QJsonObject options = own.toJson();
        // Without options the cell stays empty instead of holding "{}".
        const QString json =
            options.isEmpty()
                ? QString()
                : QString::fromUtf8(QJsonDocument(options).toJson(QJsonDocument::Compact));
        // Cells must follow the column order of SiteImport::exportTitles().
        text +=
            DelimitedText::csvLine({s.key.name, s.key.url, s.key.keyword, s.settings.group, json});
        text += QStringLiteral("\r\n");
    }
    return SiteListText::encodeForSpreadsheet(text);
}
