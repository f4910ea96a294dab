#pragma once

#include "alerts/AlertMessage.h"
#include "sites/SiteId.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Which channels an alert goes to by the groups of its sites: a site in a
// group with channels of its own reaches only those; a site in no group, or
// in one that keeps the default, reaches every channel, as an alert about no
// site (the network, a test) does. A message about several sites reaches a
// channel when one of them does.
class AlertRouting
{
public:
    // The channel keys of a site's group, or nothing for every channel.
    using ChannelsOf = std::function<std::optional<QStringList>(SiteId)>;

    AlertRouting() = default;
    explicit AlertRouting(ChannelsOf channelsOf) : m_channelsOf(std::move(channelsOf)) {}

    bool reaches(const AlertMessage& message, const QString& channelKey) const;

private:
    ChannelsOf m_channelsOf;
};
