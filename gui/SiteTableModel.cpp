/*
 * Presents a SiteTable as a Qt item model, turning each row's state into the text, colour and tip
 * of its cells. The table numbers its rows from 1 and Qt from 0, so calls between them shift by
 * one. The table's signals drive the model's own: inserting, removing and resetting are passed on
 * as begin and end pairs, and changed fields are narrowed to the columns that show them. text(),
 * ink() and toolTip() need only a row; rowToolTip() adds what the model holds or asks for by site,
 * such as domain expiry, inspection notes and acknowledgements.
 */
#include "SiteTableModel.h"

#include "TamperToolTip.h"
#include "change/PageAnalysisCache.h"
#include "fetch/CertificateWarnings.h"
#include "fetch/PortAddress.h"

#include <QTimeZone>
#include <QUrl>

#include <QGuiApplication>
#include <QPalette>

namespace {
using Field = SiteTable::Field;
using Kind = CheckOutcome::Kind;

// One column's fixed properties. The entries are looked up by column number, so they must stand in
// the order of the column constants. onRowsChanged() relies on shownFrom: a cell built from a
// field not listed there is not refreshed when that field changes, and a column with an empty set
// is never the reason for a refresh.
struct ColumnSpec
{
    const char* header;
    int widthTwips;
    SiteTable::Fields shownFrom; // the state a cell is made of
};

// Header texts and widths (twips) of the eleven columns.
const ColumnSpec kColumns[SiteTableModel::ColumnCount] = {
    {"", 300, Field::Checked},
    {"序号", 550, {}},
    {"网站名称", 1200, Field::Settings},
    // Each gives up 175 twips to the status column, so that the table keeps its width.
    {"监控网址", 1625, Field::Settings},
    {"检测关键词", 1625, Field::Settings},
    {"挂马检测", 900, Field::Tamper},
    // Wide enough for the four characters of a failure's kind ("连接失败"),
    // which the cell shows whole rather than cut to its first character.
    {"状态", 900, Field::Outcome},
    {"正常", 550, Field::Counters},
    {"出错", 550, Field::Counters},
    {"报警", 550, Field::Counters},
    {"服务器状态", 1950, Field::Connection | Field::Fetch},
};

QColor windowTextColor()
{
    // Without an application object there is no palette to ask, so black stands in.
    if (qGuiApp)
        return QGuiApplication::palette().color(QPalette::WindowText);
    return QColor(Qt::black);
}

QString tamperText(const SiteRow& row)
{
    switch (row.tamper) {
    case TamperState::Off:
        return QStringLiteral("未激活");
    case TamperState::Armed:
        return QStringLiteral("已激活");
    case TamperState::Clean:
        return QStringLiteral("正常");
    case TamperState::Tampered:
        return QStringLiteral("有木马");
    }
    return {};
}

CellInk tamperInk(const SiteRow& row)
{
    switch (row.tamper) {
    case TamperState::Off:
        // The cell reads "未激活" in all three cases; only the colour tells how the row came to be
        // off.
        switch (row.tamperOff) {
        case TamperOffSource::New:
            return CellInk::Default;
        case TamperOffSource::SwitchedOff:
            return CellInk::WindowText;
        case TamperOffSource::Checked:
            return CellInk::Green;
        }
        return CellInk::Default;
    case TamperState::Armed:
    case TamperState::Clean:
        return CellInk::Green;
    case TamperState::Tampered:
        return CellInk::Red;
    }
    return CellInk::Default;
}

QString statusText(const CheckOutcome& o)
{
    switch (o.kind) {
    case Kind::None:
        return QStringLiteral("未知");
    case Kind::Success:
        // Slow, yet up: in the colour of "正常", since the site is not failing.
        return o.slow ? QStringLiteral("响应慢") : QStringLiteral("正常");
    case Kind::Fault:
        return QStringLiteral("故障");
    case Kind::Error:
        return SiteTableModel::errorText(o.failure);
    }
    return {};
}

QString keywordFoundText(const SiteRow& row)
{
    // The place is told only for a row that has a keyword; an empty keyword, or one placed
    // Nowhere, gets the general sentence.
    if (row.keyword.isEmpty())
        return QStringLiteral("关键词已找到");
    switch (row.outcome.keywordPlace) {
    case KeywordPlace::Source:
        return QStringLiteral("关键词在页面源代码中找到");
    case KeywordPlace::VisibleText:
        // Written as entities or split by markup: a browser shows it whole.
        return QStringLiteral("关键词在页面显示的文字中找到");
    case KeywordPlace::Nowhere:
        break;
    }
    return QStringLiteral("关键词已找到");
}

// A port check has no HTTP status and no page: its tip tells the connection
// and the server's words.
QString portToolTip(const SiteRow& row)
{
    const CheckOutcome& o = row.outcome;
    switch (o.kind) {
    case Kind::None:
        return {};
    case Kind::Success:
        return row.keyword.isEmpty() ? QStringLiteral("端口已连通")
                                     : QStringLiteral("端口已连通，收到的内容中有关键词");
    case Kind::Fault:
    case Kind::Error:
        return o.errorReason;
    }
    return {};
}

QString outcomeToolTip(const SiteRow& row)
{
    if (PortAddress::isPortAddress(row.url))
        return portToolTip(row);
    const CheckOutcome& o = row.outcome;
    switch (o.kind) {
    case Kind::None:
        return {};
    case Kind::Success:
        // Comes before the keyword text, because an accepted status says nothing about the page's
        // contents.
        if (o.statusAccepted)
            return QStringLiteral("HTTP %1，是本网站接受的状态（不检查页面内容）")
                .arg(o.httpStatus);
        return QStringLiteral("HTTP %1，").arg(o.httpStatus) + keywordFoundText(row);
    case Kind::Fault: {
        // A failure of the HTTP status stands alone: the recorded reason if there is one, else the
        // bare number, such as "HTTP 503". The page reasons below are not looked at then.
        if (o.httpFailed() || o.statusRefused)
            return o.errorReason.isEmpty() ? QStringLiteral("HTTP %1").arg(o.httpStatus)
                                           : o.errorReason;
        // Several reasons can hold at once and are joined in this order. A changed page whose
        // keyword was found gives "页面与基准页不同" and then the keyword sentence, which tells the reader
        // that the keyword is not what failed.
        QStringList reasons;
        if (o.keywordMissing)
            reasons << QStringLiteral("关键词未找到");
        if (!o.conditionFault.isEmpty())
            reasons << o.conditionFault;
        if (o.pageChanged)
            reasons << QStringLiteral("页面与基准页不同");
        if (!o.keywordMissing)
            reasons << keywordFoundText(row);
        return reasons.join(QStringLiteral("，"));
    }
    case Kind::Error:
        return o.errorReason;
    }
    return {};
}

// An alarm of the streak all sites share rings at one failure of this site:
// said, so that it is not read as this site's own second failure.
const QString kProgramStreakNote = QStringLiteral("多个网站连续出错（可能是本机网络故障）");

// What the latest fetch saw on the way: a forwarding page, the certificate's end.
QStringList fetchNotes(const SiteRow& row)
{
    QStringList notes;
    // A fetch may still be on the row while the outcome is None; its notes are left out then.
    if (!row.lastFetch || row.outcome.kind == Kind::None)
        return notes;
    const FetchResult& fetch = *row.lastFetch;
    // Written without angle brackets: a tip that looks like HTML is shown as HTML.
    if (!fetch.refreshedFrom.isEmpty())
        notes << QStringLiteral("网页经 meta refresh 转到了 %1").arg(fetch.effectiveUrl);
    // A fetch that failed over its certificate gets no expiry note, since the outcome's own line
    // covers the failure. The check on the days below also drops negative counts, while 0 days is
    // still told.
    if (fetch.certificateExpiry.isValid() && fetch.failure != FetchFailure::Certificate) {
        const qint64 days =
            CertificateWarnings::daysLeft(fetch.certificateExpiry, QDateTime::currentDateTime());
        if (days >= 0)
            notes << QStringLiteral("证书还有 %1 天到期").arg(days);
    }
    return notes;
}

QString statusToolTip(const SiteRow& row)
{
    // The lines are put in front one after another, so the tip reads in the reverse of the code:
    // the outcome, the slow answer, the shared streak, then the fetch notes. An answer of 1234.6
    // ms is told as 1235.
    QStringList lines = fetchNotes(row);
    if (row.outcome.programStreakAlarm)
        lines.prepend(kProgramStreakNote);
    if (row.outcome.slow && row.lastFetch) {
        // A port is slow to connect, a page to come whole.
        const double ms =
            PortAddress::isPortAddress(row.url) ? row.lastFetch->connectMs : row.lastFetch->totalMs;
        lines.prepend(QStringLiteral("响应慢：用时 %1 毫秒").arg(qRound(ms)));
    }
    const QString outcome = outcomeToolTip(row);
    if (!outcome.isEmpty())
        lines.prepend(outcome);
    return lines.join(QLatin1Char('\n'));
}

// The fetcher's connection states in the program's own words.
QString connectionText(ConnectionState state)
{
    switch (state) {
    case ConnectionState::None:
        return QStringLiteral("未知");
    case ConnectionState::Connecting:
        return QStringLiteral("等待，连接中....");
    case ConnectionState::HostResolved:
        return QStringLiteral("找到所指定的网站...");
    case ConnectionState::ConnectingToHost:
        return QStringLiteral("正在与主机连接...");
    case ConnectionState::Connected:
        return QStringLiteral("主机连接成功...");
    case ConnectionState::SendingRequest:
        return QStringLiteral("向主机发送请求...");
    case ConnectionState::RequestSent:
        return QStringLiteral("发送请求已成功...");
    case ConnectionState::ReceivingResponse:
        return QStringLiteral("正在接收主机响应...");
    case ConnectionState::ResponseReceived:
        return QStringLiteral("接收到主机的响应...");
    case ConnectionState::Disconnecting:
        return QStringLiteral("正在解除与主机连接...");
    case ConnectionState::Disconnected:
        return QStringLiteral("与主机解除了连接...");
    case ConnectionState::Failed:
        return QStringLiteral("通讯出现错误...");
    case ConnectionState::Completed:
        return QStringLiteral("所有数据接收到...");
    }
    return {};
}

QString phaseTimes(const FetchResult& r)
{
    // Each time is rounded by itself to whole milliseconds, so a phase of 0.4 ms shows as 0.
    return QStringLiteral("解析 %1 ms，连接 %2 ms，TLS %3 ms，首字节 %4 ms，总计 %5 ms")
        .arg(qRound(r.nameLookupMs))
        .arg(qRound(r.connectMs))
        .arg(qRound(r.tlsMs))
        .arg(qRound(r.firstByteMs))
        .arg(qRound(r.totalMs));
}

CellInk counterInk(qint64 value, CellInk ink)
{
    // A count of zero keeps the default colour, so a column stands out only where something was
    // counted.
    return value > 0 ? ink : CellInk::Default;
}
} // namespace

SiteTableModel::SiteTableModel(SiteTable* table, QObject* parent)
    : QAbstractTableModel(parent), m_table(table)
{
    // Qt needs the begin call before the rows change and the end call after, hence the pair of
    // signals. Table rows 4 to 6 are model rows 3 to 5.
    connect(table, &SiteTable::rowsAboutToBeInserted, this,
            [this](int first, int last) { beginInsertRows({}, first - 1, last - 1); });
    connect(table, &SiteTable::rowsInserted, this, [this] { endInsertRows(); });
    connect(table, &SiteTable::rowsAboutToBeRemoved, this,
            [this](int first, int last) { beginRemoveRows({}, first - 1, last - 1); });
    // The end call comes first, so that the indexes made after it count the rows that are left.
    // Removing rows 3 and 4 of 10 leaves 8, and the numbers of model rows 2 to 7 are read again;
    // removing 9 and 10 leaves nothing below, and no signal is sent.
    connect(table, &SiteTable::rowsRemoved, this, [this](int first) {
        endRemoveRows();
        // The numbers below the removed rows moved up.
        if (first <= m_table->count())
            emit dataChanged(index(first - 1, ColNumber), index(m_table->count() - 1, ColNumber),
                             {Qt::DisplayRole});
    });
    connect(table, &SiteTable::aboutToReset, this, [this] { beginResetModel(); });
    connect(table, &SiteTable::reset, this, [this] { endResetModel(); });
    connect(table, &SiteTable::rowsChanged, this, &SiteTableModel::onRowsChanged);
}

int SiteTableModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat: a cell has no children, so only the invalid root index has rows.
    return parent.isValid() ? 0 : m_table->count();
}

int SiteTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString SiteTableModel::errorText(FetchFailure failure)
{
    // Failures that look alike to the user share a text, and those without one of their own end at
    // "通信错误". With no default label, a compiler that checks enum switches can point out a newly
    // added failure.
    switch (failure) {
    case FetchFailure::Timeout:
        return QStringLiteral("超时");
    case FetchFailure::Refused:
    case FetchFailure::HostNotFound:
        return QStringLiteral("连接失败");
    case FetchFailure::Certificate:
        return QStringLiteral("证书无效");
    case FetchFailure::BadAddress:
    case FetchFailure::RefusedScheme:
        return QStringLiteral("地址无效");
    case FetchFailure::Broken:
        return QStringLiteral("连接中断");
    case FetchFailure::None:
    case FetchFailure::HttpStatus:
    case FetchFailure::Damaged:
    case FetchFailure::TooLarge:
    case FetchFailure::TooManyRedirects:
    case FetchFailure::Other:
        break;
    }
    return QStringLiteral("通信错误");
}

QString SiteTableModel::headerText(int column)
{
    if (column < 0 || column >= ColumnCount)
        return {};
    return QString::fromUtf8(kColumns[column].header);
}

int SiteTableModel::columnWidthTwips(int column)
{
    if (column < 0 || column >= ColumnCount)
        return 0;
    return kColumns[column].widthTwips;
}

QString SiteTableModel::text(const SiteRow& row, int number, int cell)
{
    switch (cell) {
    case ColNumber:
        return QString::number(number);
    case ColName:
        return row.name;
    case ColUrl:
        return row.url;
    case ColKeyword:
        return row.keyword;
    case ColTamper:
        return tamperText(row);
    case ColStatus:
        return statusText(row.outcome);
    case ColNormal:
        return QString::number(row.counters.normal);
    case ColErrors:
        return QString::number(row.counters.failed);
    case ColAlarms:
        return QString::number(row.counters.alarms);
    case ColServer:
        return connectionText(row.connection);
    // The check column ends here: its tick is given by data() under CheckStateRole, not as text.
    default:
        return {};
    }
}

CellInk SiteTableModel::ink(const SiteRow& row, int cell)
{
    switch (cell) {
    case ColTamper:
        return tamperInk(row);
    case ColStatus:
        switch (row.outcome.kind) {
        case Kind::None:
            return CellInk::Default;
        case Kind::Success:
            return CellInk::Green;
        case Kind::Fault:
        case Kind::Error:
            return CellInk::Red;
        }
        return CellInk::Default;
    case ColNormal:
        return counterInk(row.counters.normal, CellInk::Green);
    case ColErrors:
        return counterInk(row.counters.failed, CellInk::Red);
    case ColAlarms:
        return counterInk(row.counters.alarms, CellInk::Red);
    case ColServer:
        // Until a connection state has been reported, "未知" keeps the default colour instead of
        // passing for a success.
        if (!row.connectionReported)
            return CellInk::Default;
        return row.connectionFailed ? CellInk::Red : CellInk::Green;
    default:
        return CellInk::Default;
    }
}

QString SiteTableModel::toolTip(const SiteRow& row, int cell)
{
    switch (cell) {
    case ColName:
        return row.name; // long addresses and keywords do not fit their column
    case ColUrl:
        return row.url;
    case ColKeyword:
        return row.keyword;
    case ColStatus:
        return statusToolTip(row);
    case ColServer:
        return row.lastFetch ? phaseTimes(*row.lastFetch) : QString();
    default:
        return {};
    }
}

std::optional<TamperFacts> SiteTableModel::tamperFacts(const SiteRow& row) const
{
    // fromUserInput() completes an address typed without a scheme, so "example.com" becomes an
    // http address. The same URL must go to ready() and to analysis(), or the finished analysis
    // would not be found.
    const QUrl site = QUrl::fromUserInput(row.url);
    const std::shared_ptr<PageAnalysisCache> cache = row.evidence.analysisCache();
    // Only a finished analysis gives facts. Otherwise one is asked for and nothing is returned, so
    // the caller shows the analysing tip, and a later hover can find the result here.
    if (const PageAnalysisCache::Analysis analysis = cache->ready(site))
        return TamperFacts::of(row.evidence, *analysis);
    // Parsing a large page takes long: never here, on the window's thread.
    cache->analysis(row.evidence, site);
    return std::nullopt;
}

QString SiteTableModel::domainExpiryText(const QDateTime& expiry, const QDateTime& now)
{
    // The day is told in the time zone of `now`: an expiry at 20:00 UTC on the 1st shows as the
    // 2nd when `now` is in UTC+8. Below, only a negative count reads as expired; 0 days still
    // counts as left.
    const QString date = expiry.toTimeZone(now.timeZone()).toString(QStringLiteral("yyyy-MM-dd"));
    const qint64 days = CertificateWarnings::daysLeft(expiry, now);
    if (days < 0)
        return QStringLiteral("域名到期：%1（已过期）").arg(date);
    return QStringLiteral("域名到期：%1（还有 %2 天）").arg(date).arg(days);
}

void SiteTableModel::setDomainExpiry(SiteId site, const QDateTime& expiry)
{
    // A site without an entry reads as an invalid date, so clearing what was never set ends here
    // and sends no signal.
    if (m_domainExpiry.value(site) == expiry)
        return;
    if (expiry.isValid())
        m_domainExpiry.insert(site, expiry);
    else
        m_domainExpiry.remove(site);
    // The entry is kept by site id whether or not a row is found; a number below 1 means that
    // there is no cell to refresh.
    const int number = m_table->numberOf(m_table->rowById(site));
    if (number > 0) {
        const QModelIndex cell = index(number - 1, ColStatus);
        emit dataChanged(cell, cell, {Qt::ToolTipRole});
    }
}

// The model keeps no acknowledgement itself: the views read the cells again, and data() and
// rowToolTip() then ask m_acknowledged. The range runs from the status to the alarms because the
// tip changes on both and the colour on the latter.
void SiteTableModel::acknowledgementChanged(SiteId site)
{
    const int number = m_table->numberOf(m_table->rowById(site));
    if (number > 0)
        emit dataChanged(index(number - 1, ColStatus), index(number - 1, ColAlarms),
                         {Qt::ForegroundRole, Qt::ToolTipRole});
}

void SiteTableModel::setInspectionNote(SiteId site, const QString& note)
{
    // A missing note reads as empty, so only a real change goes on to refresh the tip. An empty
    // note removes the entry rather than storing it.
    if (m_inspectionNotes.value(site) == note)
        return;
    if (note.isEmpty())
        m_inspectionNotes.remove(site);
    else
        m_inspectionNotes.insert(site, note);
    const int number = m_table->numberOf(m_table->rowById(site));
    if (number > 0) {
        const QModelIndex cell = index(number - 1, ColStatus);
        emit dataChanged(cell, cell, {Qt::ToolTipRole});
    }
}

QString SiteTableModel::rowToolTip(const SiteRow& row, int cell) const
{
    // The tamper column has tips of its own and returns before the lines gathered below. A
    // harmless change is told only while the state is Clean, and the facts only for a tampered row
    // whose evidence holds a change.
    if (cell == ColTamper) {
        if (row.tamper == TamperState::Clean && row.evidence.latestHarmless())
            return TamperToolTip::harmlessChange();
        if (row.tamper != TamperState::Tampered || !row.evidence.hasChange())
            return {};
        const std::optional<TamperFacts> facts = tamperFacts(row);
        return facts ? TamperToolTip::text(*facts) : TamperToolTip::analysing();
    }
    // The status tip is built up in pieces and reads: the cell's own tip, the acknowledgement, the
    // text from m_statusExtra, the domain's expiry, the inspection note. Empty pieces leave no
    // blank line. The alarms column has no tip of its own, so it shows just the acknowledgement.
    QString extra = cell == ColStatus && m_statusExtra ? m_statusExtra(row) : QString();
    if ((cell == ColStatus || cell == ColAlarms) && m_acknowledged) {
        if (const QString acknowledged = m_acknowledged(row.id); !acknowledged.isEmpty())
            extra = extra.isEmpty() ? acknowledged : acknowledged + QLatin1Char('\n') + extra;
    }
    if (cell == ColStatus) {
        if (const QDateTime expiry = m_domainExpiry.value(row.id); expiry.isValid()) {
            const QString domain = domainExpiryText(expiry, QDateTime::currentDateTime());
            extra = extra.isEmpty() ? domain : extra + QLatin1Char('\n') + domain;
        }
        if (const QString note = m_inspectionNotes.value(row.id); !note.isEmpty())
            extra = extra.isEmpty() ? note : extra + QLatin1Char('\n') + note;
    }
    if (!extra.isEmpty()) {
        const QString tip = toolTip(row, cell);
        return tip.isEmpty() ? extra : tip + QLatin1Char('\n') + extra;
    }
    return toolTip(row, cell);
}

QVariant SiteTableModel::data(const QModelIndex& index, int role) const
{
    // Must come before at() below, whose result is dereferenced at once; an index kept from before
    // a removal can point past the last row.
    if (!index.isValid() || index.row() >= m_table->count() || index.column() >= ColumnCount)
        return {};
    const int number = index.row() + 1;
    const SiteRow& row = *m_table->at(number);
    const int col = index.column();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return text(row, number, col);
    case Qt::CheckStateRole:
        // Other columns must answer with nothing here, since a view draws a check box wherever
        // this role has a value.
        if (col == ColCheck)
            return row.checked ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::ForegroundRole:
        // An acknowledged alarm no longer calls for the eye.
        if (col == ColAlarms && m_acknowledged && !m_acknowledged(row.id).isEmpty())
            return {};
        // An empty value leaves the colour to the view, which is how default ink differs from
        // WindowText.
        switch (ink(row, col)) {
        case CellInk::Green:
            return CellInks::green();
        case CellInk::Red:
            return CellInks::red();
        case CellInk::WindowText:
            return windowTextColor();
        case CellInk::Default:
            return {};
        }
        return {};
    case Qt::TextAlignmentRole:
        if (col == ColCheck)
            return {};
        return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    case Qt::ToolTipRole: {
        const QString tip = rowToolTip(row, col);
        return tip.isEmpty() ? QVariant() : QVariant(tip);
    }
    default:
        return {};
    }
}

bool SiteTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.row() >= m_table->count())
        return false;
    if (index.column() == ColCheck && role == Qt::CheckStateRole) {
        // Only a full tick counts; a partial one clears it. No dataChanged is sent from here: the
        // cell is refreshed when the table reports the change through rowsChanged.
        m_table->setChecked(index.row() + 1, value.toInt() == Qt::Checked);
        return true;
    }
    return false;
}

Qt::ItemFlags SiteTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Without this flag the view would not turn a click on the box into a setData() call. No cell
    // is marked editable, so the texts cannot be typed over.
    if (index.column() == ColCheck)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant SiteTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole)
        return headerText(section);
    if (role == Qt::TextAlignmentRole && section > ColCheck)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    return {};
}

void SiteTableModel::onRowsChanged(int first, int last, SiteTable::Fields fields)
{
    // dataChanged takes one rectangle, so the outermost affected columns are sought and those
    // between them are refreshed too. Tamper and Counters together give columns 5 to 9, which
    // takes in the status column 6. The starting values lie outside the range, so that the first
    // match sets both ends.
    int left = ColumnCount;
    int right = -1;
    for (int c = 0; c < ColumnCount; ++c) {
        if (kColumns[c].shownFrom & fields) {
            left = qMin(left, c);
            right = qMax(right, c);
        }
    }
    // No column shows these fields, so there is nothing to read again.
    if (right < 0)
        return;
    // A change of the tick alone asks for the check state only, which spares the views reading
    // texts, colours and tips.
    const QList<int> roles = fields == SiteTable::Fields(Field::Checked)
                                 ? QList<int>{Qt::CheckStateRole}
                                 : QList<int>{Qt::DisplayRole, Qt::ForegroundRole, Qt::ToolTipRole};
    emit dataChanged(index(first - 1, left), index(last - 1, right), roles);
}
