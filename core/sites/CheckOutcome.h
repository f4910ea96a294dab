#pragma once

#include "fetch/FetchResult.h"
#include "fetch/KeywordPlace.h"

#include <QString>

// What the latest check or snapshot of a row came to.
struct CheckOutcome
{
    enum class Kind
    {
        None,    // not checked yet
        Success, // keyword found, page as the baseline
        Fault,   // the site answered, but not as it should
        Error,   // no usable answer: the fetch failed
    };

    Kind kind = Kind::None;
    // Why a fault is a fault; more than one can hold.
    bool keywordMissing = false;
    // Where the keyword was found: in the page's source or only in its visible text.
    KeywordPlace keywordPlace = KeywordPlace::Nowhere;
    bool pageChanged = false;
    // The first of the site's own conditions the answer failed, as its
    // reason names it ("页面中出现了“网站维护中”"); empty when all held.
    QString conditionFault;
    // The status is not one the site accepts, though below 400.
    bool statusRefused = false;
    // An error status the site accepts ("200-399,401"): the page behind it is
    // not kept, so neither the keyword nor a condition is looked for.
    bool statusAccepted = false;
    // The answer took longer than the site's slow threshold.
    bool slow = false;
    // The HTTP status of the answer (0 when none came).
    long httpStatus = 0;
    // The fetcher's own account of an error.
    QString errorReason;
    // What kind of failure an error was (None for a success or a fault the
    // page itself shows): the status cell tells a time-out from a refused
    // connection or a certificate it could not trust.
    FetchFailure failure = FetchFailure::None;
    // The alarm of this check rang for errors of different sites in a row,
    // not for the site's own second failure: the computer's own network may
    // be what failed.
    bool programStreakAlarm = false;

    bool httpFailed() const { return httpStatus >= 400; }
};
