/*
 * Edits the inspection settings: a switch, a site code and two pairs of warning and alarm lines.
 * The constructor fills the fields from clamped settings, and settings() reads them back and
 * clamps again. problem() looks at the fields themselves, so it judges what was entered before
 * clamping can change it, and returns the first message that applies or an empty string.
 */
#include "dialogs/InspectionEditor.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSpinBox>

namespace {

QDoubleSpinBox* percentBox(const char* name, double value)
{
    auto* box = new QDoubleSpinBox;
    box->setObjectName(QString::fromLatin1(name));
    // Range and decimals come before the value, because setValue() cuts and rounds to those in
    // force: the default maximum of 99.99 would not let 100 through. With one decimal, 12.34 is
    // shown as 12.3.
    box->setRange(0.0, 100.0);
    box->setDecimals(1);
    box->setSingleStep(0.5);
    box->setSuffix(QStringLiteral(" %"));
    box->setValue(value);
    return box;
}

QSpinBox* daysBox(const char* name, int value)
{
    auto* box = new QSpinBox;
    box->setObjectName(QString::fromLatin1(name));
    // Set before the value, as a new spin box stops at 99 and would cut 180 days down to that.
    box->setRange(0, 3650);
    box->setSuffix(QStringLiteral(" 天"));
    box->setValue(value);
    return box;
}

// Puts the warning and alarm boxes of one measure on a single form row. The layout makes both
// boxes children of the returned widget, which then owns them.
QWidget* pair(QWidget* warn, QWidget* veto)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(QStringLiteral("提醒")));
    layout->addWidget(warn);
    layout->addSpacing(12);
    layout->addWidget(new QLabel(QStringLiteral("报警（单项否决线）")));
    layout->addWidget(veto);
    layout->addStretch(1);
    return row;
}

} // namespace

InspectionEditor::InspectionEditor(const InspectionSettings& given, QWidget* parent)
    : QGroupBox(QStringLiteral("政府网站检查指标"), parent)
{
    const InspectionSettings settings = given.clamped();
    setObjectName(QStringLiteral("inspectionGroup"));
    auto* form = new QFormLayout(this);
    m_on = new QCheckBox(QStringLiteral("按政府网站检查指标监测"));
    m_on->setObjectName(QStringLiteral("inspectionBox"));
    m_on->setChecked(settings.on);
    form->addRow(m_on);
    m_siteCode = new QLineEdit(settings.siteCode);
    m_siteCode->setObjectName(QStringLiteral("siteCodeBox"));
    m_siteCode->setPlaceholderText(QStringLiteral("政府网站填写，10 位"));
    m_siteCode->setMaxLength(10);
    // The pattern has to accept 0 to 10 characters so that a code can be typed step by step; a
    // code left too short is caught in problem().
    m_siteCode->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9A-Za-z]{0,10}")), m_siteCode));
    form->addRow(QStringLiteral("网站标识码："), m_siteCode);
    m_unavailableWarn = percentBox("unavailableWarnBox", settings.lines.unavailableWarnPercent);
    m_unavailableVeto = percentBox("unavailableVetoBox", settings.lines.unavailableVetoPercent);
    form->addRow(QStringLiteral("7 天内 15 秒未打开："),
                 pair(m_unavailableWarn, m_unavailableVeto));
    m_staleWarn = daysBox("staleWarnBox", settings.lines.staleWarnDays);
    m_staleVeto = daysBox("staleVetoBox", settings.lines.staleVetoDays);
    form->addRow(QStringLiteral("首页未更新："), pair(m_staleWarn, m_staleVeto));
}

InspectionSettings InspectionEditor::settings() const
{
    InspectionSettings settings;
    settings.on = m_on->isChecked();
    settings.siteCode = m_siteCode->text().trimmed();
    settings.lines.unavailableWarnPercent = m_unavailableWarn->value();
    settings.lines.unavailableVetoPercent = m_unavailableVeto->value();
    settings.lines.staleWarnDays = m_staleWarn->value();
    settings.lines.staleVetoDays = m_staleVeto->value();
    return settings.clamped();
}

// The fields are checked whether or not the monitoring box is ticked.
QString InspectionEditor::problem() const
{
    const QString code = m_siteCode->text().trimmed();
    // The code is optional: an empty one passes, one of nine characters does not.
    if (!code.isEmpty() && code.size() != 10)
        return QStringLiteral("网站标识码应为 10 位字母或数字");
    // Needs its own check, since a warning and an alarm line both at 0 would pass the comparison
    // that follows. Equal lines are accepted there, for example 5.0 and 5.0.
    if (m_unavailableVeto->value() <= 0.0)
        return QStringLiteral("15 秒未打开的报警线应大于 0%");
    if (m_unavailableWarn->value() > m_unavailableVeto->value())
        return QStringLiteral("15 秒未打开的提醒线不能高于报警线");
    // The same pattern for days: 0 and 0 would satisfy the comparison below, so the alarm line is
    // held to at least 1 first.
    if (m_staleVeto->value() < 1)
        return QStringLiteral("首页未更新的报警天数至少为 1 天");
    if (m_staleWarn->value() > m_staleVeto->value())
        return QStringLiteral("首页未更新的提醒天数不能多于报警天数");
    return {};
}
