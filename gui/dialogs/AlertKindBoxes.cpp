/*
 * Shows the alert kinds as check boxes and translates between their ticks and a set of AlertKind.
 * m_boxes, filled once in the constructor, ties each box to its kinds, and the other methods work
 * by looping over it.
 */
#include "dialogs/AlertKindBoxes.h"

#include <QCheckBox>
#include <QGridLayout>

AlertKindBoxes::AlertKindBoxes(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The order here sets the place in the grid: entry 4 lands in row 1, column 1. The first kind
    // of an entry also names its box.
    const std::pair<QList<AlertKind>, QString> kinds[] = {
        {{AlertKind::SiteDown}, QStringLiteral(u"网站故障")},
        {{AlertKind::NetworkDown}, QStringLiteral(u"本机网络或全部网站异常")},
        {{AlertKind::Recovery}, QStringLiteral(u"恢复正常")},
        {{AlertKind::Tamper}, QStringLiteral(u"有木马")},
        {{AlertKind::Reminder}, QStringLiteral(u"故障期间重复提醒")},
        {{AlertKind::Certificate, AlertKind::Domain}, QStringLiteral(u"证书或域名即将到期")},
        {{AlertKind::Slow}, QStringLiteral(u"响应慢")},
    };
    int i = 0;
    for (const auto& [list, text] : kinds) {
        auto* box = new QCheckBox(text, this);
        box->setObjectName(QStringLiteral("kind_") + AlertMessage::kindKey(list.first()));
        layout->addWidget(box, i / 3, i % 3);
        m_boxes.append({list, box});
        ++i;
    }
}

QSet<AlertKind> AlertKindBoxes::kinds() const
{
    QSet<AlertKind> kinds;
    // A disabled box counts as unticked but keeps its tick, so the choice returns when
    // setCarried() enables it again.
    for (const Box& b : m_boxes)
        if (b.box->isChecked() && b.box->isEnabled())
            kinds.unite(QSet<AlertKind>(b.kinds.cbegin(), b.kinds.cend()));
    return kinds;
}

void AlertKindBoxes::setKinds(const QSet<AlertKind>& kinds)
{
    // The first kind decides for a shared box: Certificate ticks it, and kinds() then returns
    // Domain as well.
    for (const Box& b : m_boxes)
        b.box->setChecked(kinds.contains(b.kinds.first()));
}

void AlertKindBoxes::setCarried(const QSet<AlertKind>& carried)
{
    for (const Box& b : m_boxes)
        b.box->setEnabled(carried.contains(b.kinds.first()));
}
