/*
 * Lets the operator send a group's alerts to every channel or to a chosen few, and emits the
 * choice on OK. The same optional is used on the way in and out: no value means every channel,
 * while a list, even an empty one, means just the channels in it. m_boxes pairs each key with its
 * check box.
 */
#include "GroupChannelsWindow.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

GroupChannelsWindow::GroupChannelsWindow(const QString& group,
                                         const QList<std::pair<QString, QString>>& channels,
                                         const std::optional<QStringList>& current, QWidget* parent)
    : QDialog(parent), m_all(new QRadioButton(QStringLiteral("全部报警渠道（默认）"))),
      m_some(new QRadioButton(QStringLiteral("仅以下渠道：")))
{
    setObjectName(QStringLiteral("GroupChannelsWindow"));
    setWindowTitle(QStringLiteral("分组报警渠道 - %1").arg(group));
    m_all->setObjectName(QStringLiteral("allChannelsButton"));
    m_some->setObjectName(QStringLiteral("chosenChannelsButton"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(
        new QLabel(QStringLiteral("分组“%1”中网站的报警发送到：").arg(group.toHtmlEscaped())));
    layout->addWidget(m_all);
    layout->addWidget(m_some);
    for (const auto& [key, title] : channels) {
        auto* box = new QCheckBox(title);
        box->setObjectName(key);
        box->setChecked(current && current->contains(key));
        layout->addWidget(box);
        m_boxes.append({key, box});
    }
    if (channels.isEmpty())
        layout->addWidget(new QLabel(QStringLiteral("尚未设置邮件报警或电话报警")));
    (current ? m_some : m_all)->setChecked(true);
    // Disabling a box keeps its tick, so switching to all channels and back brings the earlier
    // selection up again.
    const auto follow = [this] {
        for (const auto& [key, box] : std::as_const(m_boxes))
            box->setEnabled(m_some->isChecked());
    };
    connect(m_some, &QRadioButton::toggled, this, follow);
    // The radio button was set before the connection existed, so the boxes need this first call to
    // match it.
    follow();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("okButton"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        emit chosen(choice());
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

std::optional<QStringList> GroupChannelsWindow::choice() const
{
    if (m_all->isChecked())
        return std::nullopt;
    // With boxes a and b and only b ticked this gives [b]. With neither ticked it gives an empty
    // list, which is still a value and so differs from the nullopt above.
    QStringList keys;
    for (const auto& [key, box] : m_boxes)
        if (box->isChecked())
            keys.append(key);
    return keys;
}
