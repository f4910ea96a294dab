/*
 * Connects the alert center's signals to the history store, so that send attempts,
 * acknowledgements and newly begun mutes become records. follow needs no object of this class: the
 * store is the context of the connections, and Qt drops them when the sender or the store is
 * destroyed. records turns one attempt into rows by filling the shared fields once and copying
 * them for each site.
 */
#include "AlertHistory.h"

#include "alerts/AlertCenter.h"
#include "alerts/AlertTexts.h"
#include "history/HistoryStore.h"

#include <QPointer>

void AlertHistory::follow(AlertCenter* center, HistoryStore* store)
{
    // Call this once for a pair of center and store: lambda connections are not recognised as
    // duplicates, so a second call would write everything twice.
    QObject::connect(center, &AlertCenter::attempted, store,
                     [store = QPointer<HistoryStore>(store)](const AlertAttempt& attempt) {
                         if (!store)
                             return;
                         for (const AlertRecord& record : records(attempt))
                             store->recordAlert(record);
                     });
    // Who quieted an alarm on this computer, and when.
    AlarmQuiet* quiet = center->quiet();
    QObject::connect(quiet, &AlarmQuiet::acknowledged, store,
                     [store](const AlarmQuiet::Acknowledgement& a) {
                         // The last field is the end time. It stays invalid for an
                         // acknowledgement, while a mute below has an end but no site.
                         store->recordAcknowledgement({a.site, a.since, a.by, QDateTime()});
                     });
    QObject::connect(
        quiet, &AlarmQuiet::muteChanged, store, [store, quiet](const AlarmQuiet::Mute& mute) {
            // A mute begun now, not one a restart brought back.
            if (mute.until.isValid() && !quiet->isRestoring())
                store->recordAcknowledgement({kNoSite, quiet->now(), mute.by, mute.until});
        });
}

QList<AlertRecord> AlertHistory::records(const AlertAttempt& attempt)
{
    AlertRecord record;
    record.at = attempt.at;
    record.channel = attempt.channel;
    record.recipient = attempt.recipient;
    record.delivered = attempt.result == AlertAttempt::Outcome::Delivered;
    record.kind = AlertTexts::kindTitle(attempt.kind);
    if (!record.delivered) {
        QString what;
        switch (attempt.result) {
        case AlertAttempt::Outcome::Delivered:
            break;
        case AlertAttempt::Outcome::Failed:
            what = QStringLiteral(u"失败，%1 再试").arg(AlertTexts::timeText(attempt.nextTry));
            break;
        case AlertAttempt::Outcome::GivenUp:
            what = QStringLiteral(u"失败，已不再重试");
            break;
        case AlertAttempt::Outcome::Unknown:
            what = QStringLiteral(u"请求已发出但没有回答，可能已送达，不再重发");
            break;
        }
        // The outcome and the reason go in through one arg call, so a "%1" inside a reason is left
        // as text. A second try given up reads "第 2 次发送失败，已不再重试：" and then the reason.
        record.detail =
            QStringLiteral(u"第 %1 次发送%2：%3").arg(attempt.attempt).arg(what, attempt.reason);
    }
    QList<AlertRecord> list;
    for (SiteId site : attempt.sites) {
        record.site = site;
        list.append(record);
    }
    // An attempt about no site still leaves one record, under kNoSite, instead of vanishing from
    // the history.
    if (list.isEmpty()) {
        record.site = kNoSite;
        list.append(record);
    }
    return list;
}
