/*
 * Builds one hidden form row for each distinct field key found in the robot kinds, then works on
 * the rows of the kind it is handed. The constructor fills m_edits, keyed by field, and showKind,
 * load and keep look their rows up there. A caller must keep the rows before it loads another
 * robot, because load clears them.
 */
#include "dialogs/KindFieldRows.h"

#include "alerts/robots/RobotKinds.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

KindFieldRows::KindFieldRows(QFormLayout* form, QWidget* parent) : m_form(form)
{
    for (const RobotKind* kind : RobotKinds::all()) {
        for (const RobotKind::Field& field : kind->fields()) {
            // Kinds that share a field key share one row, made by the first of them; showKind sets
            // the label again.
            if (m_edits.contains(field.key))
                continue;
            auto* edit = new QLineEdit(parent);
            edit->setObjectName(QStringLiteral("field_") + field.key);
            m_edits.insert(field.key, edit);
            form->addRow(field.label, edit);
            form->setRowVisible(edit, false);
        }
    }
}

void KindFieldRows::showKind(const RobotKind* kind)
{
    for (QLineEdit* edit : std::as_const(m_edits))
        m_form->setRowVisible(edit, false);
    if (!kind)
        return;
    for (const RobotKind::Field& field : kind->fields()) {
        // The key must have a row, so the kind has to be one that RobotKinds::all() lists.
        QLineEdit* edit = m_edits.value(field.key);
        m_form->setRowVisible(edit, true);
        if (auto* label = qobject_cast<QLabel*>(m_form->labelForField(edit)))
            label->setText(field.label);
        edit->setEchoMode(field.secret ? QLineEdit::Password : QLineEdit::Normal);
        edit->setPlaceholderText(field.secret ? QStringLiteral(u"已保存的不再显示；留空则不变")
                                              : field.hint);
        edit->setToolTip(field.hint);
    }
}

void KindFieldRows::load(const RobotKind* kind, const QHash<QString, QString>& values)
{
    // Hidden rows are cleared too, so a secret typed for one robot cannot pass to the next.
    for (QLineEdit* edit : std::as_const(m_edits))
        edit->clear();
    if (!kind)
        return;
    for (const RobotKind::Field& field : kind->fields())
        if (!field.secret)
            m_edits.value(field.key)->setText(values.value(field.key));
}

void KindFieldRows::keep(const RobotKind* kind, QHash<QString, QString>& values,
                         QHash<QString, QString>& typed) const
{
    if (!kind)
        return;
    for (const RobotKind::Field& field : kind->fields()) {
        const QString text = m_edits.value(field.key)->text();
        // An emptied plain field overwrites its old value, while an empty secret adds nothing to
        // `typed`. Secrets are not trimmed, as blanks may belong to them.
        if (!field.secret)
            values.insert(field.key, text.trimmed());
        else if (!text.isEmpty())
            typed.insert(field.key, text);
    }
}

void KindFieldRows::setEnabled(bool enabled)
{
    for (QLineEdit* edit : std::as_const(m_edits))
        edit->setEnabled(enabled);
}
