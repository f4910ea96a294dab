#include "ScaleTarget.h"

#include "app/Form1.h"
#include "monitor/MonitorCycle.h"
#include "monitor/Watchdog.h"
#include "sites/SiteFile.h"
#include "sites/SiteTableModel.h"

#include <QCheckBox>
#include <QTimer>

void ScaleTarget::writeSiteFile(const QString& path, const QStringList& values)
{
    SiteFile(path).save(values);
}

ScaleTarget::ScaleTarget(const QString& folder) : m_form(std::make_unique<Form1>(folder))
{
    m_form->show();
}

ScaleTarget::~ScaleTarget() = default;

int ScaleTarget::siteCount() const
{
    return m_form->watchdog()->model()->SiteCount();
}

void ScaleTarget::tick(int row, bool ticked)
{
    m_form->watchdog()->model()->setChecked(row, ticked);
}

void ScaleTarget::runPass(int pacingMs)
{
    Watchdog* w = m_form->watchdog();
    w->cycle()->setPacingMs(pacingMs);
    w->cycle()->runPass();
    w->Timer1()->stop();
    w->Timer2()->stop();
}

void ScaleTarget::deleteTicked()
{
    m_form->ButtonClick(QStringLiteral("del"));
}

void ScaleTarget::clickSelectAll()
{
    m_form->findChild<QCheckBox*>(QStringLiteral("Check1"))->click();
}

bool ScaleTarget::isTicked(int row) const
{
    return m_form->watchdog()->model()->isChecked(row);
}

bool ScaleTarget::checkedFine(int row) const
{
    return m_form->watchdog()->model()->cellText(row, SiteTableModel::ColStatus) ==
           QStringLiteral("正常");
}
