#pragma once

#include "alerts/robots/RobotKind.h"

#include <QHash>
#include <QString>

class QFormLayout;
class QLineEdit;
class QWidget;

// The rows of a channel kind's own fields in the "电话报警" window, made
// once for every field any kind has (RobotKind::fields) and shown for the
// kind chosen; a secret one is typed, stored and never shown again.
class KindFieldRows
{
public:
    KindFieldRows(QFormLayout* form, QWidget* parent);

    void showKind(const RobotKind* kind);
    // The plain values in their rows; the secret rows empty, "留空则不变".
    void load(const RobotKind* kind, const QHash<QString, QString>& values);
    // What the rows hold: plain values into `values`, secrets typed here
    // into `typed` (an empty row keeps the stored one).
    void keep(const RobotKind* kind, QHash<QString, QString>& values,
              QHash<QString, QString>& typed) const;
    void setEnabled(bool enabled);

private:
    QFormLayout* m_form;
    QHash<QString, QLineEdit*> m_edits;
};
