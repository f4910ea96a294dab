#pragma once

#include <QString>

#include <optional>

class Page;

// A page that forwards the browser with <meta http-equiv="refresh"
// content="N; url=…">. Browsers follow it after N seconds; a forward of up to
// ten seconds is an entrance page, and its target is what the site shows.
class MetaRefresh
{
public:
    static constexpr double kMaxSeconds = 10;

    // The address (as written, maybe relative) the page forwards to within
    // kMaxSeconds; none for a refresh without an address (a page reloading
    // itself) or a later one.
    static std::optional<QString> target(const Page& page);
    // The address in a refresh's content attribute, read as browsers read it;
    // `seconds` receives its delay.
    static std::optional<QString> parseContent(const QString& content, double* seconds);
};
