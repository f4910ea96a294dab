#include "alerts/RetrySchedule.h"

int RetrySchedule::pauseMs(int failures) const
{
    if (m_pauses.isEmpty())
        return 10000;
    return m_pauses.value(qBound(1, failures, int(m_pauses.size())) - 1);
}

bool RetrySchedule::givesUp(const QDateTime& raised, const QDateTime& now) const
{
    // A message without a time (an outbox edited by hand) counts from now.
    return raised.isValid() && raised.secsTo(now) >= m_giveUpSecs;
}
