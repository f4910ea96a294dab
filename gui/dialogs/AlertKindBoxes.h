#pragma once

#include "alerts/AlertMessage.h"

#include <QList>
#include <QSet>
#include <QWidget>

class QCheckBox;

// Which events a channel sends: one box per kind of alert (a certificate and
// a domain running out share one), in rows of three.
class AlertKindBoxes : public QWidget
{
    Q_OBJECT
public:
    explicit AlertKindBoxes(QWidget* parent = nullptr);

    QSet<AlertKind> kinds() const;
    void setKinds(const QSet<AlertKind>& kinds);
    // Only the kinds a channel can carry can be chosen (a call: a site down).
    void setCarried(const QSet<AlertKind>& carried);

private:
    struct Box
    {
        QList<AlertKind> kinds;
        QCheckBox* box;
    };
    QList<Box> m_boxes;
};
