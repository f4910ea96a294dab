#pragma once

#include "inspection/InspectionSettings.h"

#include <QGroupBox>

class QCheckBox;
class QDoubleSpinBox;
class QLineEdit;
class QSpinBox;

// "政府网站检查指标" in 网站设置…: whether the site is judged by the
// government-site check list (`inspectionBox`, "按政府网站检查指标监测"), the
// 网站标识码 its pages must show (`siteCodeBox`), and the lines of its figures:
// the share of checks not open within 15 s (`unavailableWarnBox`,
// `unavailableVetoBox`) and the days without an update (`staleWarnBox`,
// `staleVetoBox`). The lines stay editable while the box is off, so that an
// operator can set them before switching it on.
class InspectionEditor : public QGroupBox
{
    Q_OBJECT
public:
    explicit InspectionEditor(const InspectionSettings& settings, QWidget* parent = nullptr);

    InspectionSettings settings() const;
    // Why what the boxes hold cannot be taken; empty when it can.
    QString problem() const;

private:
    QCheckBox* m_on = nullptr;
    QLineEdit* m_siteCode = nullptr;
    QDoubleSpinBox* m_unavailableWarn = nullptr;
    QDoubleSpinBox* m_unavailableVeto = nullptr;
    QSpinBox* m_staleWarn = nullptr;
    QSpinBox* m_staleVeto = nullptr;
};
