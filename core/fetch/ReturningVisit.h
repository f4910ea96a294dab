#pragma once

#include "fetch/CookieJar.h"
#include "fetch/FetchResult.h"

// A server that tells visitors apart by a session cookie shows a first
// visitor another page than a returning one: a servlet container writes the
// session into every link (";jsessionid=…") until the browser shows that it
// keeps cookies. A check wants the page a returning visitor sees, at every
// check and for the baseline alike, so the first fetch of a site whose jar
// was empty is made once more when it brought cookies.
class ReturningVisit
{
public:
    // Whether the fetch just made, whose jar was empty before it, must be
    // made again with the cookies it was given.
    static bool fetchAgain(bool jarWasEmpty, const CookieJar* jar, const FetchResult& fetch)
    {
        return jarWasEmpty && jar && !jar->isEmpty() && fetch.httpStatus > 0;
    }
};
