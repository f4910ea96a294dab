/*
 * Shows one numbered run of channels split over two lists, with one selection between them. Each
 * row carries its channel's number in Qt::UserRole, and the signals and m_current speak of that
 * number, not of the row. A row chosen on screen goes through selected(), which clears the other
 * list and emits currentChanged(); m_filling mutes it while code changes the lists. The buttons
 * only emit requests, and no channel is added or removed here.
 */
#include "dialogs/ChannelParts.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The index into m_lists. Filling the array and list() both go through it, so they agree on which
// list is whose.
int part(RobotKind::Audience audience)
{
    return audience == RobotKind::Audience::Phone ? 0 : 1;
}

} // namespace

ChannelParts::ChannelParts(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    struct Part
    {
        RobotKind::Audience audience;
        QString title;
        QString list;
        QString add;
        QString remove;
    };
    // The phone first: what wakes the person on duty.
    const Part parts[] = {
        {RobotKind::Audience::Phone, QStringLiteral(u"个人手机：推送、短信、电话"),
         QStringLiteral("phoneChannels"), QStringLiteral("addPhoneButton"),
         QStringLiteral("removePhoneButton")},
        {RobotKind::Audience::Group, QStringLiteral(u"群机器人"), QStringLiteral("robots"),
         QStringLiteral("addButton"), QStringLiteral("removeButton")},
    };
    for (const Part& p : parts) {
        auto* box = new QGroupBox(p.title, this);
        auto* row = new QHBoxLayout(box);
        auto* list = new QListWidget(box);
        list->setObjectName(p.list);
        m_lists[part(p.audience)] = list;
        row->addWidget(list, 1);
        auto* buttons = new QVBoxLayout;
        auto* add = new QPushButton(QStringLiteral(u"添加"), box);
        add->setObjectName(p.add);
        auto* remove = new QPushButton(QStringLiteral(u"删除"), box);
        remove->setObjectName(p.remove);
        buttons->addWidget(add);
        buttons->addWidget(remove);
        buttons->addStretch();
        row->addLayout(buttons);
        layout->addWidget(box, 1);
        // Copied for the lambda, because `p` refers to a local array that is gone once the
        // constructor returns.
        const RobotKind::Audience audience = p.audience;
        connect(add, &QPushButton::clicked, this,
                [this, audience] { emit addRequested(audience); });
        connect(remove, &QPushButton::clicked, this, [this, list] {
            if (QListWidgetItem* item = list->currentItem(); item && item->isSelected())
                emit removeRequested(item->data(Qt::UserRole).toInt());
        });
        connect(list, &QListWidget::currentRowChanged, this,
                [this, list](int r) { selected(list, r); });
    }
}

QListWidget* ChannelParts::list(RobotKind::Audience audience) const
{
    return m_lists[part(audience)];
}

void ChannelParts::setItems(const QList<Item>& items, int current)
{
    // Clearing and selecting both fire currentRowChanged; without the flag, currentChanged would
    // go out while the lists are half filled.
    m_filling = true;
    for (QListWidget* list : m_lists)
        list->clear();
    for (int i = 0; i < items.size(); ++i) {
        auto* item = new QListWidgetItem(items.at(i).label, list(items.at(i).audience));
        // Numbers run across both lists: for phone, group, phone the phone list holds 0 and 2, and
        // the group list holds 1.
        item->setData(Qt::UserRole, i);
        if (i == current)
            item->listWidget()->setCurrentItem(item);
    }
    m_filling = false;
    m_current = current;
}

void ChannelParts::setLabel(int index, const QString& label)
{
    // The number is not a row, so both lists are searched for it; an unknown number changes
    // nothing.
    for (QListWidget* list : m_lists)
        for (int r = 0; r < list->count(); ++r)
            if (list->item(r)->data(Qt::UserRole).toInt() == index)
                list->item(r)->setText(label);
}

void ChannelParts::selected(QListWidget* list, int row)
{
    // Row -1 means the list has no current item, and item(-1) below would be null.
    if (m_filling || row < 0)
        return;
    // One channel is shown at a time: the other part lets go of its choice.
    m_filling = true;
    for (QListWidget* other : m_lists)
        if (other != list)
            other->setCurrentRow(-1);
    m_filling = false;
    // Stored before the signal, so a handler that calls current() gets the new number.
    m_current = list->item(row)->data(Qt::UserRole).toInt();
    emit currentChanged(m_current);
}
