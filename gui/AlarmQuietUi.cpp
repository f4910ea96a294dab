/*
 * Passes the operator's acknowledge and mute choices on to AlarmQuiet, and turns that object's
 * signals back into marks in the site table and a notice in the status bar. The actions here
 * answer with at most a short status text; rows and notice are redrawn when AlarmQuiet emits
 * acknowledged, acknowledgementEnded or muteChanged, so a change made elsewhere shows as well. The
 * table pulls its text through a callback into acknowledgedText. The alarm state itself stays in
 * AlarmQuiet: this class keeps the choice to hold the alerts too and the last mute notice it
 * showed.
 */
#include "AlarmQuietUi.h"

#include "MainStatusBar.h"
#include "SiteTableModel.h"
#include "monitor/MonitorSession.h"
#include "sites/SiteTable.h"

#include <QAction>
#include <QMenu>

namespace {
QString timeText(const QDateTime& at, const QDateTime& now)
{
    // Both times are made local before their dates are compared, so "today" is the operator's day.
    // 22:15 on 4 January reads "22:15" that evening and "01-04 22:15" the next morning.
    const QDateTime local = at.toLocalTime();
    return local.date() == now.toLocalTime().date() ? local.toString(QStringLiteral("HH:mm"))
                                                    : local.toString(QStringLiteral("MM-dd HH:mm"));
}
} // namespace

AlarmQuietUi::AlarmQuietUi(AlarmQuiet* quiet, MonitorSession* session, SiteTableModel* model,
                           MainStatusBar* status, QObject* parent)
    : QObject(parent), m_quiet(quiet), m_session(session), m_model(model), m_status(status)
{
    // Set before the refreshes below, so that a row redrawn by them can already ask for its text.
    m_model->setAcknowledgedText([this](SiteId site) { return acknowledgedText(site); });
    connect(m_quiet, &AlarmQuiet::acknowledged, this,
            [this](const AlarmQuiet::Acknowledgement& a) { refresh(a.site); });
    connect(m_quiet, &AlarmQuiet::acknowledgementEnded, this,
            [this](SiteId site) { refresh(site); });
    connect(m_quiet, &AlarmQuiet::muteChanged, this, &AlarmQuietUi::showMute);
    // Acknowledgements and a mute a restart brought back.
    for (const AlarmQuiet::Acknowledgement& a : m_quiet->acknowledgements())
        refresh(a.site);
    showMute();
}

QString AlarmQuietUi::siteName(SiteId site) const
{
    // A site that is not in the table gives an empty name, and the messages then show empty
    // quotation marks.
    const SiteRowRef row = m_session->table()->rowById(site);
    return row ? row->name : QString();
}

void AlarmQuietUi::acknowledge(SiteId site)
{
    const QString name = siteName(site);
    // Every outcome ends in its own status text. The row is not redrawn here: that follows from
    // the acknowledged signal.
    switch (m_quiet->acknowledge(site, AlarmQuiet::localUser())) {
    case AlarmQuiet::Acknowledge::Acknowledged:
        m_status->showStatus(
            QStringLiteral(u"已确认“%1”的报警：不再响铃和重复提醒，直到恢复正常或页面出现新的变化")
                .arg(name));
        return;
    case AlarmQuiet::Acknowledge::AlreadyAcknowledged:
        m_status->showStatus(QStringLiteral(u"“%1”的报警已经确认过").arg(name));
        return;
    case AlarmQuiet::Acknowledge::NotRinging:
        m_status->showStatus(QStringLiteral(u"“%1”没有需要确认的报警").arg(name));
        return;
    }
}

void AlarmQuietUi::acknowledgeAll()
{
    const QList<SiteId> done = m_quiet->acknowledgeAll(AlarmQuiet::localUser());
    if (done.isEmpty())
        m_status->showStatus(QStringLiteral(u"没有需要确认的报警"));
    else if (done.size() == 1)
        m_status->showStatus(QStringLiteral(u"已确认“%1”的报警").arg(siteName(done.first())));
    else
        m_status->showStatus(QStringLiteral(u"已确认 %1 个网站的报警").arg(done.size()));
}

void AlarmQuietUi::mute(int minutes)
{
    // The box is read at the moment of the click, so ticking it while a mute runs leaves that mute
    // as it is and counts for the next one.
    m_quiet->mute(minutes, m_alertsToo, AlarmQuiet::localUser());
}

void AlarmQuietUi::fillMuteMenu(QMenu* menu)
{
    QList<QAction*> lengths;
    for (int minutes : AlarmQuiet::muteChoices()) {
        QAction* action = menu->addAction(QStringLiteral(u"全部静音 %1 分钟").arg(minutes));
        action->setObjectName(QStringLiteral("mute%1").arg(minutes));
        connect(action, &QAction::triggered, this, [this, minutes] { mute(minutes); });
        lengths.append(action);
    }
    QAction* unmute = menu->addAction(QStringLiteral(u"取消静音"));
    unmute->setObjectName(QStringLiteral("unmute"));
    connect(unmute, &QAction::triggered, m_quiet, &AlarmQuiet::unmute);
    menu->addSeparator();
    QAction* alertsToo = menu->addAction(QStringLiteral(u"静音时也暂停报警消息"));
    alertsToo->setObjectName(QStringLiteral("muteAlertsToo"));
    alertsToo->setCheckable(true);
    alertsToo->setToolTip(
        QStringLiteral(u"勾选后，静音期间的邮件和机器人报警等到静音结束时一起发出"));
    connect(alertsToo, &QAction::toggled, this, [this](bool on) { m_alertsToo = on; });
    // The box is shared by every menu that shows it.
    connect(menu, &QMenu::aboutToShow, this, [this, unmute, alertsToo] {
        // A mute can run out or be started from another menu between two openings, so the state is
        // asked for again each time.
        unmute->setEnabled(m_quiet->isMuted(m_quiet->now()));
        // When this changes the box, toggled writes the same value back to m_alertsToo, so the two
        // cannot chase each other.
        alertsToo->setChecked(m_alertsToo);
    });
    unmute->setEnabled(m_quiet->isMuted(m_quiet->now()));
}

QString AlarmQuietUi::muteText() const
{
    // One reading of the clock serves both the lookup of the mute and the choice of date format,
    // so the two cannot disagree around midnight or at the mute's end.
    const QDateTime now = m_quiet->now();
    const AlarmQuiet::Mute mute = m_quiet->muteAt(now);
    if (!mute.until.isValid())
        return {};
    return QStringLiteral(u"全部静音至 %1（%2）")
        .arg(timeText(mute.until, now), mute.alertsToo ? QStringLiteral(u"报警消息也暂停")
                                                       : QStringLiteral(u"报警消息照常发送"));
}

QString AlarmQuietUi::acknowledgedText(SiteId site) const
{
    const AlarmQuiet::Acknowledgement a = m_quiet->acknowledgement(site);
    // An invalid start time is how a site without an acknowledgement is told apart.
    if (!a.since.isValid())
        return {};
    return QStringLiteral(u"已确认报警：%1，%2 起").arg(a.by, timeText(a.since, m_quiet->now()));
}

// Runs for a mute's start, change and end alike. The text shown is remembered in m_shownNotice,
// and at the end the bar is emptied if it still holds exactly that text.
void AlarmQuietUi::showMute()
{
    const QString text = muteText();
    if (!text.isEmpty()) {
        m_shownNotice = text;
        m_status->showNotice(text);
        return;
    }
    // The mute's own notice goes; another that replaced it stays.
    if (!m_shownNotice.isEmpty() && m_status->noticeText() == m_shownNotice)
        m_status->showNotice(QString());
    m_shownNotice.clear();
}

void AlarmQuietUi::refresh(SiteId site)
{
    m_model->acknowledgementChanged(site);
}
