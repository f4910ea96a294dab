#include "alerts/AlertRouting.h"

bool AlertRouting::reaches(const AlertMessage& message, const QString& channelKey) const
{
    if (!m_channelsOf || message.sites.isEmpty() || message.kind == AlertKind::Test)
        return true;
    for (SiteId site : message.sites) {
        const std::optional<QStringList> channels = m_channelsOf(site);
        if (!channels || channels->contains(channelKey))
            return true;
    }
    return false;
}
