#pragma once

#include "alerts/AlertMessage.h"

#include <QHash>
#include <QSet>
#include <QWidget>

class QCheckBox;

// Which events a channel sends: one box per kind, in a row.
class AlertKindBoxes : public QWidget
{
    Q_OBJECT
public:
    explicit AlertKindBoxes(QWidget* parent = nullptr);

    QSet<AlertKind> kinds() const;
    void setKinds(const QSet<AlertKind>& kinds);

private:
    QHash<AlertKind, QCheckBox*> m_boxes;
};
