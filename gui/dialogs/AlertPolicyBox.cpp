/*
 * Edits the program-wide part of the alert policy and leaves the windows of single sites alone:
 * load() sets those aside in m_siteWindows and store() joins them back on, so load() has to run
 * first or store() would drop them.
 */
#include "dialogs/AlertPolicyBox.h"

#include "alerts/AlertCenter.h"
#include "dialogs/MaintenanceEditor.h"

#include <QFormLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

AlertPolicyBox::AlertPolicyBox(QWidget* parent)
    : QGroupBox(QStringLiteral(u"维护时段与重复提醒"), parent)
{
    setObjectName(QStringLiteral("alertPolicy"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(
        QStringLiteral(u"维护时段：维护期间不响铃、不报警；结束后只报告状态变了的网站。"), this));
    // kNoSite marks the windows added here as program-wide, the same mark by which load() picks
    // them out.
    m_maintenance = new MaintenanceEditor(kNoSite, this);
    layout->addWidget(m_maintenance);

    auto* form = new QFormLayout;
    m_reminder = new QSpinBox(this);
    m_reminder->setObjectName(QStringLiteral("reminderMinutes"));
    m_reminder->setRange(0, 24 * 60);
    m_reminder->setSpecialValueText(QStringLiteral(u"关闭"));
    m_reminder->setToolTip(
        QStringLiteral(u"0 为关闭，最少 %1 分钟").arg(AlertCenter::kMinReminderMinutes));
    form->addRow(QStringLiteral(u"故障持续时重复提醒（分钟）："), m_reminder);
    layout->addLayout(form);
}

void AlertPolicyBox::load(const AlertSettings& settings)
{
    QList<MaintenanceWindow> global;
    m_siteWindows.clear();
    for (const MaintenanceWindow& w : settings.maintenance)
        (w.site == kNoSite ? global : m_siteWindows).append(w);
    m_maintenance->setWindows(global);
    m_reminder->setValue(settings.reminderMinutes);
}

void AlertPolicyBox::store(AlertSettings& settings) const
{
    const int minutes = m_reminder->value();
    // Values from 1 up to the minimum are raised to it, while 0 stays 0 and means no reminder.
    settings.reminderMinutes =
        minutes <= 0 ? 0 : qMax(minutes, int(AlertCenter::kMinReminderMinutes));
    settings.maintenance = m_maintenance->windows() + m_siteWindows;
}
