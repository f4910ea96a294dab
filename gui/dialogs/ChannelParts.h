#pragma once

#include "alerts/robots/RobotKind.h"

#include <QList>
#include <QString>
#include <QWidget>

class QListWidget;

// The channels of the "电话报警" window in their parts, one per audience of
// the kinds (one person's phone; a group's robot), each a list with its own
// "添加" and "删除". Items name the channel's number in the window's list.
class ChannelParts : public QWidget
{
    Q_OBJECT
public:
    struct Item
    {
        RobotKind::Audience audience;
        QString label;
    };

    explicit ChannelParts(QWidget* parent = nullptr);

    // Lists `items` (by their number) and selects `current` (-1: none).
    void setItems(const QList<Item>& items, int current);
    void setLabel(int index, const QString& label);
    int current() const { return m_current; }
    QListWidget* list(RobotKind::Audience audience) const;

signals:
    void currentChanged(int index);
    void addRequested(RobotKind::Audience audience);
    void removeRequested(int index);

private:
    void selected(QListWidget* list, int row);

    QListWidget* m_lists[2];
    int m_current = -1;
    bool m_filling = false;
};
