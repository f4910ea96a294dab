#pragma once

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
    // The HTTP status of the answer (0 when none came).
    long httpStatus = 0;
    // The fetcher's own account of an error.
    QString errorReason;

    bool httpFailed() const { return httpStatus >= 400; }
};
