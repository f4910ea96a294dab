#pragma once

#include <QDateTime>
#include <QList>

// When a channel that failed is tried again, and when a message is given up.
// The pauses grow from seconds to half an hour, so that a mail server that
// is down for a minute loses nothing and one down for a day is asked about
// fifty times; a message is given up only when a try fails more than a day
// after the alert was raised.
class RetrySchedule
{
public:
    static constexpr qint64 kGiveUpSecs = 24 * 3600;

    // The pause after the channel's n-th failure in a row (n from 1); past
    // the list's end, its last pause again.
    int pauseMs(int failures) const;
    void setPausesMs(const QList<int>& pauses) { m_pauses = pauses; }
    const QList<int>& pausesMs() const { return m_pauses; }

    // Whether a message raised at `raised` is given up after a failed try at `now`.
    bool givesUp(const QDateTime& raised, const QDateTime& now) const;
    void setGiveUpSecs(qint64 secs) { m_giveUpSecs = secs; }
    qint64 giveUpSecs() const { return m_giveUpSecs; }

private:
    QList<int> m_pauses{10000, 30000, 60000, 120000, 300000, 600000, 900000, 1800000};
    qint64 m_giveUpSecs = kGiveUpSecs;
};
