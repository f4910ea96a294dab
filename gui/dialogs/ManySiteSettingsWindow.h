#pragma once

#include "sites/SiteSettingsChange.h"

#include <QDialog>
#include <QList>

class QCheckBox;
class QGridLayout;
class QLabel;
class QSpinBox;

// "网站设置…" on several selected sites (objectName "ManySiteSettingsWindow"):
// a tick per setting to change it on all of them, each shown at the value the
// sites share or, where they differ, marked "（多个值）". The tamper rules and
// the conditions are taken whole from the site the menu was opened on.
// "确定" tells chosen() with the ticked settings only.
class ManySiteSettingsWindow : public QDialog
{
    Q_OBJECT
public:
    // `sites` the settings of the selected sites; `model` the one whose rules
    // the others may take, named `modelName`.
    ManySiteSettingsWindow(const QList<SiteSettings>& sites, const SiteSettings& model,
                           const QString& modelName, QWidget* parent = nullptr);

    SiteSettingsChange change() const;

signals:
    void chosen(const SiteSettingsChange& change);

private:
    QCheckBox* addRow(const char* name, const QString& text, QWidget* editor, bool differs);

    SiteSettings m_model;
    QGridLayout* m_grid = nullptr;
    QSpinBox* m_interval = nullptr;
    QSpinBox* m_timeout = nullptr;
    QSpinBox* m_failures = nullptr;
    QSpinBox* m_successes = nullptr;
    QCheckBox* m_applyInterval = nullptr;
    QCheckBox* m_applyTimeout = nullptr;
    QCheckBox* m_applyFailures = nullptr;
    QCheckBox* m_applySuccesses = nullptr;
    QCheckBox* m_applyTamper = nullptr;
    QCheckBox* m_applyConditions = nullptr;
};
