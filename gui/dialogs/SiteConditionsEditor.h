#pragma once

#include "sites/SiteConditions.h"

#include <QGroupBox>

class QCheckBox;
class QLineEdit;
class QSpinBox;
class QTableWidget;

// "检查条件" in 网站设置…: what a site's answer must show besides its
// keyword (`conditionsTable`: "包含", "不包含", "匹配" with "/表达式/", and
// "不包含博彩等违规词"; the keyword of web.ini is its first row, shown and
// never removed here), the accepted statuses (`statusCodesBox`) and when an
// answer is slow (`slowAfterBox`, `slowChecksToAlertBox`, `slowIsFailureBox`).
class SiteConditionsEditor : public QGroupBox
{
    Q_OBJECT
public:
    explicit SiteConditionsEditor(const QString& keyword, const SiteConditions& conditions,
                                  QWidget* parent = nullptr);

    // What the boxes hold; only meaningful while problem() is empty.
    SiteConditions conditions() const;
    // Why what the boxes hold cannot be taken, as the operator reads it;
    // empty when it can.
    QString problem() const;

private:
    void addCondition(const PageCondition& condition);
    void removeSelected();
    QList<PageCondition> rows() const;

    QTableWidget* m_table = nullptr;
    QLineEdit* m_statusCodes = nullptr;
    QSpinBox* m_slowAfter = nullptr;
    QSpinBox* m_slowChecks = nullptr;
    QCheckBox* m_slowIsFailure = nullptr;
};
