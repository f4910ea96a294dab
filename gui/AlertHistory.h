#pragma once

#include "alerts/AlertAttempt.h"
#include "history/HistoryRecords.h"

#include <QList>

class AlertCenter;
class HistoryStore;

// Every try of every alert goes into the history, with its result and
// reason, and so does every alarm quieted by the operator. The alerts and the history never include
// each other: they meet here.
class AlertHistory
{
public:
    static void follow(AlertCenter* center, HistoryStore* store);
    // One record per site the message was about; one without a site for
    // the network alert.
    static QList<AlertRecord> records(const AlertAttempt& attempt);
};
