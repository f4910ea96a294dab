#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

class QCheckBox;
class QRadioButton;

// "分组报警渠道" ("GroupChannelsWindow"): whether a group's sites' alerts go
// to every channel, as a site in no group's do ("allChannelsButton"), or only
// to the ones ticked ("chosenChannelsButton", one box a channel, its
// objectName the channel's key).
class GroupChannelsWindow : public QDialog
{
    Q_OBJECT
public:
    // `channels`: each channel's key and how the operator knows it.
    GroupChannelsWindow(const QString& group, const QList<std::pair<QString, QString>>& channels,
                        const std::optional<QStringList>& current, QWidget* parent = nullptr);

    // What the window says now: nothing for every channel.
    std::optional<QStringList> choice() const;

signals:
    void chosen(const std::optional<QStringList>& channels);

private:
    QRadioButton* m_all;
    QRadioButton* m_some;
    QList<std::pair<QString, QCheckBox*>> m_boxes;
};
