/*
 * Keeps one check box per listed alert kind in m_boxes, which kinds() and setKinds() both walk, so
 * the two follow whatever the constructor's array holds.
 */
#include "dialogs/AlertKindBoxes.h"

#include <QCheckBox>
#include <QGridLayout>

AlertKindBoxes::AlertKindBoxes(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const std::pair<AlertKind, QString> kinds[] = {
        {AlertKind::SiteDown, QStringLiteral(u"网站故障")},
        {AlertKind::NetworkDown, QStringLiteral(u"本机网络或全部网站异常")},
        {AlertKind::Recovery, QStringLiteral(u"恢复正常")},
        {AlertKind::Tamper, QStringLiteral(u"有木马")},
        {AlertKind::Reminder, QStringLiteral(u"故障期间重复提醒")},
    };
    int i = 0;
    for (const auto& [kind, text] : kinds) {
        auto* box = new QCheckBox(text, this);
        box->setObjectName(QStringLiteral("kind_") + AlertMessage::kindKey(kind));
        // Three boxes to a row: the fifth, with i = 4, lands in row 1, column 1.
        layout->addWidget(box, i / 3, i % 3);
        m_boxes.insert(kind, box);
        ++i;
    }
}

QSet<AlertKind> AlertKindBoxes::kinds() const
{
    QSet<AlertKind> kinds;
    for (auto it = m_boxes.begin(); it != m_boxes.end(); ++it)
        if (it.value()->isChecked())
            kinds.insert(it.key());
    return kinds;
}

void AlertKindBoxes::setKinds(const QSet<AlertKind>& kinds)
{
    // Kinds absent from the set are unticked, not left as they were. A kind in the set that has no
    // box is ignored, so kinds() will not give it back.
    for (auto it = m_boxes.begin(); it != m_boxes.end(); ++it)
        it.value()->setChecked(kinds.contains(it.key()));
}
