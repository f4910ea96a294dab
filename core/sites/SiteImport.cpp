/*
 * Sorts the records of a table of sites into rows that could join the list, each marked with what
 * stands in its way. The first record settles whether there is a header and where the columns are;
 * each later step reads cells through that mapping. A row is checked for empty values, then for a
 * bad address, then for a duplicate, and the first finding is its mark. Nothing joins the list
 * here: the caller gets the rows and acts on them.
 */
#include "sites/SiteImport.h"

#include "fetch/PageAddress.h"
#include "fetch/PortAddress.h"
#include "sites/DelimitedText.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <array>

namespace {

// The values are at once the usual column order and the indexes into the title and position
// arrays, so a new column needs its place in all of them.
enum Column
{
    Name,
    Address,
    Keyword,
    Group,
    Settings,
    ColumnCount
};

int columnOfTitle(QString title)
{
    title = title.trimmed().toLower();
    static const std::array<QStringList, ColumnCount> titles = {
        QStringList{QStringLiteral("名称"), QStringLiteral("网站名称"), QStringLiteral("网站"),
                    QStringLiteral("name")},
        QStringList{QStringLiteral("网址"), QStringLiteral("地址"), QStringLiteral("网站地址"),
                    QStringLiteral("url"), QStringLiteral("address")},
        QStringList{QStringLiteral("关键字"), QStringLiteral("关键词"), QStringLiteral("keyword")},
        QStringList{QStringLiteral("分组"), QStringLiteral("组"), QStringLiteral("group")},
        QStringList{QStringLiteral("设置"), QStringLiteral("settings")},
    };
    for (int c = 0; c < ColumnCount; ++c) {
        if (titles[c].contains(title))
            return c;
    }
    return -1;
}

QString addressProblem(const QString& url)
{
    if (PortAddress::isPortAddress(url)) {
        const Result<PortAddress> port = PortAddress::parse(url);
        return port.ok() ? QString() : port.error().text;
    }
    const Result<QByteArray> parsed = PageAddress::parse(url);
    return parsed.ok() ? QString() : parsed.error().text;
}

QString keyOf(const QString& url, const QString& keyword)
{
    // The NUL keeps the parts apart: without it, "a.b/x" with "yz" and "a.b/xy" with "z" would
    // give one key. Only the address is trimmed, so the keywords "ok" and "ok " make two different
    // sites.
    return url.trimmed() + QChar(0) + keyword;
}

} // namespace

bool SiteImport::looksLikeAddress(const QString& value)
{
    const QString v = value.trimmed();
    if (v.contains(QStringLiteral("://")))
        return true;
    // A plain title such as "name" has no dot and is turned down here, before the parser is asked.
    if (!v.contains(u'.') || v.contains(u' '))
        return false;
    return PageAddress::parse(v).ok();
}

QStringList SiteImport::exportTitles()
{
    return {QStringLiteral("名称"), QStringLiteral("网址"), QStringLiteral("关键字"),
            QStringLiteral("分组"), QStringLiteral("设置")};
}

SiteImport::Read SiteImport::readText(const QString& text, const QList<SiteKey>& existing)
{
    return read(DelimitedText::parse(text), existing);
}

SiteImport::Read SiteImport::read(const QList<QStringList>& records, const QList<SiteKey>& existing)
{
    Read out;
    std::array<int, ColumnCount> at = {Name, Address, Keyword, Group, Settings};
    qsizetype first = 0;
    if (!records.isEmpty()) {
        const QStringList& head = records.first();
        const bool anyAddress = std::any_of(head.cbegin(), head.cend(),
                                            [](const QString& v) { return looksLikeAddress(v); });
        if (!anyAddress) {
            out.header = true;
            first = 1;
            // A header "url, name, note" gives 0 for the address, 1 for the name and -1 for the
            // rest, whose cells then read as empty. When two titles mean the same column, the
            // first one counts.
            std::array<int, ColumnCount> titled;
            titled.fill(-1);
            bool known = false;
            for (int i = 0; i < head.size(); ++i) {
                const int c = columnOfTitle(head.at(i));
                if (c >= 0 && titled[c] < 0) {
                    titled[c] = i;
                    known = true;
                }
            }
            // Titles we do not know keep the columns in their usual order.
            if (known && titled[Address] >= 0)
                at = titled;
        }
    }
    QSet<QString> seen;
    seen.reserve(existing.size() + records.size());
    // Starting the set with the existing sites lets one lookup catch repeats of the list and
    // repeats within the import.
    for (const SiteKey& k : existing)
        seen.insert(keyOf(k.url, k.keyword));
    out.rows.reserve(records.size() - first);
    for (qsizetype r = first; r < records.size(); ++r) {
        const QStringList& rec = records.at(r);
        // value() gives an empty string past the end, so a record shorter than the header is no
        // error.
        const auto cell = [&rec, &at](int c) { return at[c] >= 0 ? rec.value(at[c]) : QString(); };
        Row row;
        row.record = int(r + 1);
        row.key = {cell(Name), cell(Address), cell(Keyword)};
        row.group = cell(Group).trimmed();
        const QString settings = cell(Settings);
        if (!settings.isEmpty()) {
            // Text that is not a JSON object leaves the default options and does not mark the row.
            const QJsonDocument doc = QJsonDocument::fromJson(settings.toUtf8());
            if (doc.isObject())
                row.settings = SiteSettings::fromJson(doc.object());
        }
        // The group column is what counts, whatever the options say.
        row.settings.group = row.group;
        // Only a port address may come without a keyword.
        const bool isPort = PortAddress::isPortAddress(row.key.url);
        // Values are kept as they stand: a keyword's spaces are part of it.
        if (row.key.name.trimmed().isEmpty() || row.key.url.trimmed().isEmpty() ||
            (row.key.keyword.isEmpty() && !isPort)) {
            row.mark = Mark::Empty;
        } else if (const QString problem = addressProblem(row.key.url); !problem.isEmpty()) {
            row.mark = Mark::BadAddress;
            row.problem = problem;
        } else {
            // Only rows that passed the earlier checks enter the set, so a row with a bad address
            // cannot make a later one a duplicate.
            const QString key = keyOf(row.key.url, row.key.keyword);
            if (seen.contains(key))
                row.mark = Mark::Duplicate;
            else
                seen.insert(key);
        }
        out.rows.append(std::move(row));
    }
    return out;
}
