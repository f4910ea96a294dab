#include "alerts/AlertRouting.h"

bool AlertRouting::reaches(const AlertMessage& message, const QString& channelKey) const
{
    if (!m_channelsOf || message.sites.isEmpty() || message.kind == AlertKind::Test)
        return true;
    // A call's channels are one per number ("robot3.13800000000"): a group
    // chooses the robot, and reaches each of its numbers.
    const QString robot = channelKey.section(u'.', 0, 0);
    for (SiteId site : message.sites) {
        const std::optional<QStringList> channels = m_channelsOf(site);
        if (!channels || channels->contains(robot))
            return true;
    }
    return false;
}
