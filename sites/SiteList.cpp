/*
 * Keeps the site table and web.ini in step and reports most file trouble in a message box. A site
 * is three consecutive strings in the file, in the order name, address, keyword; LoadSiteFile and
 * values must agree on that order. The current item is a weak reference, so it does not keep a
 * removed row alive.
 */
#include "sites/SiteList.h"

#include "app/MessageBox.h"

#include <QDir>

SiteList::SiteList(const QString& programFolder, QObject* parent)
    : QObject(parent), m_model(new SiteTableModel(this)),
      m_file(QDir(programFolder).filePath(QStringLiteral("web.ini")))
{
}

void SiteList::LoadSiteFile()
{
    const SiteFile::LoadResult result = m_file.load();
    switch (result.status) {
    case SiteFile::Status::Missing:
        ResetSiteFile();
        return;
    case SiteFile::Status::Unreadable:
        // Never empty a file we could not read: it may hold the operator's only list.
        MessageBox::show(QStringLiteral("无法读取网站列表文件 web.ini：%1").arg(result.error));
        return;
    case SiteFile::Status::Ok:
        break;
    }
    const QStringList& v = result.values;
    // Rows are added to those already in the table. value() yields an empty string past the end,
    // so 4 stored values give two rows, the second with only a name.
    for (qsizetype i = 0; i < v.size(); i += 3) {
        const QString name = v.value(i);
        const QString url = v.value(i + 1);
        const QString keyword = v.value(i + 2);
        m_model->AddSiteRow(name, url, keyword);
    }
}

void SiteList::AddSite(const QString& name, const QString& url, const QString& keyword)
{
    // The table is changed first, so a failed write still leaves the row in the list for this
    // session.
    const SiteRowRef row = m_model->AddSiteRow(name, url, keyword);
    m_currentItem = row;
    m_currentCell = SiteTableModel::ColServer;
    QString error;
    if (!m_file.append({name, url, keyword}, &error))
        MessageBox::show(QStringLiteral("网站已加入列表，但无法写入 web.ini：%1").arg(error));
}

void SiteList::RemoveSite(int row)
{
    if (row < 1 || row > m_model->SiteCount())
        return;
    m_model->RemoveSite(row);
    // True only if a row below moved up. Removing row 2 of 4 makes the new last row, 3, current;
    // removing row 4 leaves the current item and cell alone.
    if (row <= m_model->SiteCount()) {
        m_currentItem = m_model->rowRef(m_model->SiteCount());
        m_currentCell = SiteTableModel::ColNumber;
    }
}

// Only these three cells are stored; ticks, counters and baseline pages are not.
QStringList SiteList::values() const
{
    QStringList v;
    v.reserve(m_model->SiteCount() * 3);
    for (int r = 1; r <= m_model->SiteCount(); ++r) {
        v << m_model->cellText(r, SiteTableModel::ColName)
          << m_model->cellText(r, SiteTableModel::ColUrl)
          << m_model->cellText(r, SiteTableModel::ColKeyword);
    }
    return v;
}

void SiteList::SaveSiteFile()
{
    // An empty table has no last row to make current, but the save below still runs and empties
    // the file.
    if (m_model->SiteCount() > 0) {
        m_currentItem = m_model->rowRef(m_model->SiteCount());
        m_currentCell = SiteTableModel::ColKeyword;
    }
    QString error;
    if (!m_file.save(values(), &error))
        MessageBox::show(QStringLiteral("无法保存网站列表文件 web.ini：%1").arg(error));
}

void SiteList::ResetSiteFile()
{
    QString error;
    m_file.reset(&error);
}
