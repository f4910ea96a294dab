/*
 * Reads an address as a state machine over its code points and writes it back out as text.
 * Parser::run cleans the input, then moves a position over it; the states share one text buffer,
 * hand code points back to each other by stepping the position, and fill the fields of the address
 * as they go. Host text goes to parseHost, and the other text is percent-encoded before it is
 * stored, so path() and href() only join fields. A failure at any point replaces the whole address
 * with one that holds just the reason and its detail.
 */
#include "fetch/WebUrl.h"

#include "fetch/WebUrlHost.h"
#include "fetch/WebUrlText.h"

#include <QByteArray>

#include <optional>
#include <string>

using namespace WebUrlText;
using WebUrlHost::HostResult;
using WebUrlHost::parseHost;

// Nested in WebUrl so that it can fill the private fields directly. It holds no data of its own:
// the working state lives in the locals of run().
class WebUrl::Parser
{
public:
    // What the next code point is read as. The loop in run() handles one code point in one state
    // per turn, and a state that only chooses a successor gives the code point back for it to
    // read.
    enum class State
    {
        SchemeStart,
        Scheme,
        NoScheme,
        SpecialRelativeOrAuthority,
        PathOrAuthority,
        Relative,
        RelativeSlash,
        SpecialAuthoritySlashes,
        SpecialAuthorityIgnoreSlashes,
        Authority,
        Host,
        Port,
        File,
        FileSlash,
        FileHost,
        PathStart,
        Path,
        OpaquePath,
        Query,
        Fragment
    };

    // `base` may be null. It is only read during the call, and what is needed from it is copied
    // into the result.
    static WebUrl run(const QString& raw, const WebUrl* base);
};

bool WebUrl::isSpecial() const
{
    return isSpecialScheme(m_scheme);
}

// An opaque path is one piece of text. Otherwise each segment brings its own leading slash, so the
// segments "a" and "" give "/a/", and an empty list gives an empty string.
QString WebUrl::path() const
{
    if (m_opaquePath)
        return m_opaque;
    QString out;
    for (const QString& segment : m_path)
        out += u'/' + segment;
    return out;
}

QString WebUrl::href(bool withFragment) const
{
    QString out = m_scheme + u':';
    if (m_host) {
        out += QStringLiteral("//");
        // A password without a user name also needs the "@", and is then written as ":pw@".
        if (!m_username.isEmpty() || !m_password.isEmpty()) {
            out += m_username;
            if (!m_password.isEmpty())
                out += u':' + m_password;
            out += u'@';
        }
        out += *m_host;
        if (m_port >= 0)
            out += u':' + QString::number(m_port);
    } else if (!m_opaquePath && m_path.size() > 1 && m_path.first().isEmpty()) {
        // Without a host, a first segment that is empty would put "//" right after the scheme, and
        // the path would be read back as a host. The segments "" and "a" under scheme "x"
        // therefore give "x:/.//a", whose dot segment disappears again on parsing.
        out += QStringLiteral("/.");
    }
    out += path();
    if (m_query)
        out += u'?' + *m_query;
    if (withFragment && m_fragment)
        out += u'#' + *m_fragment;
    return out;
}

WebUrl WebUrl::parse(const QString& input, const WebUrl* base)
{
    return Parser::run(input, base);
}

WebUrl WebUrl::Parser::run(const QString& raw, const WebUrl* base)
{
    // The cleaned input: spaces and control characters are cut from both ends, tabs and line
    // breaks from everywhere. Each position below counts in this text, not in `raw`.
    std::u32string in;
    {
        std::u32string all = toCodePoints(raw);
        size_t begin = 0;
        size_t end = all.size();
        while (begin < end && all[begin] <= 0x20)
            ++begin;
        while (end > begin && all[end - 1] <= 0x20)
            --end;
        for (size_t i = begin; i < end; ++i) {
            if (all[i] != U'\t' && all[i] != U'\n' && all[i] != U'\r')
                in.push_back(all[i]);
        }
    }

    WebUrl url;
    // Starts from a fresh address, so that no half-read scheme, user name or host remains in a
    // failed result.
    const auto fail = [&url](Failure f, const QString& detail = {}) {
        WebUrl failed;
        failed.m_failure = f;
        failed.m_failureDetail = detail;
        url = failed;
        return url;
    };
    const auto special = [&url] { return isSpecialScheme(url.m_scheme); };
    const auto shortenPath = [&url] {
        if (url.m_scheme == u"file" && url.m_path.size() == 1 &&
            isWindowsDriveLetter(url.m_path.first()))
            return;
        if (!url.m_path.isEmpty())
            url.m_path.removeLast();
    };
    // This and the other helpers that read `base` do not test it for null. They may be called only
    // from states or branches that are reached with a base.
    const auto copyAuthority = [&url, base] {
        url.m_username = base->m_username;
        url.m_password = base->m_password;
        url.m_host = base->m_host;
        url.m_port = base->m_port;
    };
    const auto copyPath = [&url, base] {
        url.m_path = base->m_path;
        url.m_opaquePath = base->m_opaquePath;
        url.m_opaque = base->m_opaque;
    };

    State state = State::SchemeStart;
    // Text gathered for the part being read. A state empties it when that part is finished; the
    // one handover with text in it is from FileHost to Path.
    std::u32string buffer;
    // A "?" or "#" starts the query or the fragment; true when it did.
    const auto startsQueryOrFragment = [&url, &state](char32_t c) {
        // The query or fragment is made present before any of its text is read, so an address that
        // ends in "?" keeps that "?" in href(), and the later states may dereference the optional.
        if (c == U'?') {
            url.m_query = QString();
            state = State::Query;
            return true;
        }
        if (c == U'#') {
            url.m_fragment = QString();
            state = State::Fragment;
            return true;
        }
        return false;
    };
    // An address relative to its base, which took the base's query, goes on
    // with a query or a fragment of its own; true when a path follows instead.
    const auto ownQueryOrFragment = [&url, base, &startsQueryOrFragment](char32_t c) {
        url.m_query = base->m_query;
        if (startsQueryOrFragment(c) || c == kEof)
            return false;
        url.m_query.reset();
        return true;
    };
    // The host gathered in the buffer, parsed; the failed address when it is none.
    const auto takeHost = [&](bool localhostIsEmpty) -> std::optional<WebUrl> {
        // The second argument picks the kind of host: a special scheme gets domain and IPv4
        // reading, another one an opaque host. The scheme must be set by now.
        const HostResult host = parseHost(buffer, !special());
        if (!host.host)
            return fail(host.failure, fromCodePoints(buffer));
        url.m_host = localhostIsEmpty && *host.host == u"localhost" ? QString() : *host.host;
        buffer.clear();
        return std::nullopt;
    };
    bool atSignSeen = false;
    // Keeps the colons of an IPv6 address such as "[::1]" from being taken for the start of a
    // port.
    bool insideBrackets = false;
    bool passwordTokenSeen = false;
    const qint64 n = qint64(in.size());
    // Positions are signed because stepping back can take p to -1. Outside the text this gives
    // kEof, so looking ahead needs no range check.
    const auto at = [&in, n](qint64 i) { return i >= 0 && i < n ? in[size_t(i)] : kEof; };

    // A state gives its code point back with --p, which the loop's ++p cancels on the next turn.
    // The end of the text is handled as a code point too, so that each state can finish what it
    // has gathered.
    for (qint64 p = 0;; ++p) {
        const char32_t c = at(p);
        switch (state) {
        case State::SchemeStart:
            if (isAsciiAlpha(c)) {
                buffer.push_back(asciiLower(c));
                state = State::Scheme;
            } else {
                state = State::NoScheme;
                --p;
            }
            break;
        case State::Scheme:
            if (isAsciiAlpha(c) || isAsciiDigit(c) || c == U'+' || c == U'-' || c == U'.') {
                buffer.push_back(asciiLower(c));
            } else if (c == U':') {
                url.m_scheme = fromCodePoints(buffer);
                buffer.clear();
                if (url.m_scheme == u"file") {
                    state = State::File;
                } else if (special() && base && base->m_scheme == url.m_scheme) {
                    state = State::SpecialRelativeOrAuthority;
                } else if (special()) {
                    state = State::SpecialAuthoritySlashes;
                } else if (at(p + 1) == U'/') {
                    state = State::PathOrAuthority;
                    // Skips the slash that was only looked at, so PathOrAuthority sees what
                    // follows it.
                    ++p;
                } else {
                    // No slash after a scheme that is not special, as in "mailto:a@b": the rest up
                    // to "?" or "#" stays one text without segments.
                    url.m_opaquePath = true;
                    state = State::OpaquePath;
                }
            } else {
                // What looked like a scheme was not one, as in "a/b". Reading starts over from the
                // first code point, now as a relative address.
                buffer.clear();
                state = State::NoScheme;
                p = -1;
            }
            break;
        case State::NoScheme:
            // An opaque path has no segments to resolve against, so such a base accepts nothing
            // but a fragment.
            if (!base || (base->m_opaquePath && c != U'#'))
                return fail(Failure::MissingScheme);
            if (base->m_opaquePath && c == U'#') {
                url.m_scheme = base->m_scheme;
                copyPath();
                url.m_query = base->m_query;
                url.m_fragment = QString();
                state = State::Fragment;
            } else if (base->m_scheme != u"file") {
                state = State::Relative;
                --p;
            } else {
                state = State::File;
                --p;
            }
            break;
        case State::SpecialRelativeOrAuthority:
            if (c == U'/' && at(p + 1) == U'/') {
                state = State::SpecialAuthorityIgnoreSlashes;
                ++p;
            } else {
                state = State::Relative;
                --p;
            }
            break;
        case State::PathOrAuthority:
            if (c == U'/') {
                state = State::Authority;
            } else {
                state = State::Path;
                --p;
            }
            break;
        case State::Relative:
            // Must come before the tests below, since special() looks at the scheme of the new
            // address, which is still empty here when the input had none.
            url.m_scheme = base->m_scheme;
            if (c == U'/' || (special() && c == U'\\')) {
                state = State::RelativeSlash;
            } else {
                copyAuthority();
                copyPath();
                if (ownQueryOrFragment(c)) {
                    // The last segment of the base gives way to the new path: "c" against "/a/b"
                    // gives "/a/c".
                    shortenPath();
                    state = State::Path;
                    --p;
                }
            }
            break;
        case State::RelativeSlash:
            if (special() && (c == U'/' || c == U'\\')) {
                state = State::SpecialAuthorityIgnoreSlashes;
            } else if (c == U'/') {
                state = State::Authority;
            } else {
                // A single leading slash keeps the base's user name, password, host and port, but
                // starts an empty path and takes no query.
                copyAuthority();
                state = State::Path;
                --p;
            }
            break;
        case State::SpecialAuthoritySlashes:
            state = State::SpecialAuthorityIgnoreSlashes;
            // Two slashes are passed in one step. Otherwise the code point goes back, so "http:a"
            // and "http:/a" also reach the host "a".
            if (c == U'/' && at(p + 1) == U'/')
                ++p;
            else
                --p;
            break;
        case State::SpecialAuthorityIgnoreSlashes:
            if (c != U'/' && c != U'\\') {
                state = State::Authority;
                --p;
            }
            break;
        case State::Authority:
            if (c == U'@') {
                // The earlier "@" turned out to belong to the user info, so it is put back in
                // encoded form: "a@b@c" gives the user name "a%40b" and the host "c".
                if (atSignSeen)
                    buffer.insert(0, U"%40");
                atSignSeen = true;
                for (const char32_t b : buffer) {
                    // Only the first colon separates the user name from the password. Later ones
                    // are part of the password.
                    if (b == U':' && !passwordTokenSeen) {
                        passwordTokenSeen = true;
                        continue;
                    }
                    appendEncoded(passwordTokenSeen ? url.m_password : url.m_username, b,
                                  EncodeSet::UserInfo);
                }
                buffer.clear();
            } else if (c == kEof || c == U'/' || c == U'?' || c == U'#' ||
                       (special() && c == U'\\')) {
                if (atSignSeen && buffer.empty())
                    return fail(Failure::CredentialsNoHost);
                // The text since the last "@" was the host and port all along, so p returns to
                // just before it. In "a@b:80/" the slash is at 6 and the buffer holds 4, so p
                // becomes 1 and the next turn reads "b" at 2.
                p -= qint64(buffer.size()) + 1;
                buffer.clear();
                state = State::Host;
            } else {
                buffer.push_back(c);
            }
            break;
        case State::Host:
            if (c == U':' && !insideBrackets) {
                if (buffer.empty())
                    return fail(Failure::HostMissing);
                if (std::optional<WebUrl> failed = takeHost(false))
                    return *failed;
                state = State::Port;
            } else if (c == kEof || c == U'/' || c == U'?' || c == U'#' ||
                       (special() && c == U'\\')) {
                --p;
                if (special() && buffer.empty())
                    return fail(Failure::HostMissing);
                if (std::optional<WebUrl> failed = takeHost(false))
                    return *failed;
                state = State::PathStart;
            } else {
                if (c == U'[')
                    insideBrackets = true;
                if (c == U']')
                    insideBrackets = false;
                buffer.push_back(c);
            }
            break;
        case State::Port:
            if (isAsciiDigit(c)) {
                buffer.push_back(c);
            } else if (c == kEof || c == U'/' || c == U'?' || c == U'#' ||
                       (special() && c == U'\\')) {
                if (!buffer.empty()) {
                    quint64 port = 0;
                    for (const char32_t d : buffer) {
                        port = port * 10 + quint64(d - U'0');
                        // Tested after each digit, so a long run of digits stops here before the
                        // number could overflow.
                        if (port > 65535)
                            return fail(Failure::PortOutOfRange, fromCodePoints(buffer));
                    }
                    url.m_port = int(port) == defaultPort(url.m_scheme) ? -1 : int(port);
                    buffer.clear();
                }
                state = State::PathStart;
                --p;
            } else {
                qint64 end = p;
                while (end < n && at(end) != U'/' && at(end) != U'?' && at(end) != U'#' &&
                       at(end) != U'\\')
                    ++end;
                return fail(Failure::PortInvalid,
                            fromCodePoints(buffer) +
                                fromCodePoints(in.substr(size_t(p), size_t(end - p))));
            }
            break;
        case State::File:
            url.m_scheme = QStringLiteral("file");
            // A file address has a host even if none is written; being present but empty, it makes
            // href() write the "//".
            url.m_host = QString();
            if (c == U'/' || c == U'\\') {
                state = State::FileSlash;
            } else if (base && base->m_scheme == u"file") {
                url.m_host = base->m_host;
                copyPath();
                if (ownQueryOrFragment(c)) {
                    // A reference that names its own drive takes nothing from the base's path. Any
                    // other replaces just the last segment.
                    if (!startsWithWindowsDriveLetter(in, size_t(p)))
                        shortenPath();
                    else
                        url.m_path.clear();
                    state = State::Path;
                    --p;
                }
            } else {
                state = State::Path;
                --p;
            }
            break;
        case State::FileSlash:
            if (c == U'/' || c == U'\\') {
                state = State::FileHost;
            } else {
                if (base && base->m_scheme == u"file") {
                    url.m_host = base->m_host;
                    if (!startsWithWindowsDriveLetter(in, size_t(p)) && !base->m_path.isEmpty() &&
                        isWindowsDriveLetter(base->m_path.first()))
                        url.m_path.append(base->m_path.first());
                }
                state = State::Path;
                --p;
            }
            break;
        case State::FileHost:
            if (c == kEof || c == U'/' || c == U'\\' || c == U'?' || c == U'#') {
                --p;
                if (isWindowsDriveLetter(buffer, false)) {
                    state = State::Path; // the buffer is the path's first segment
                } else if (buffer.empty()) {
                    url.m_host = QString();
                    state = State::PathStart;
                } else {
                    if (std::optional<WebUrl> failed = takeHost(true))
                        return *failed;
                    state = State::PathStart;
                }
            } else {
                buffer.push_back(c);
            }
            break;
        case State::PathStart:
            if (special()) {
                state = State::Path;
                if (c != U'/' && c != U'\\')
                    --p;
            } else if (!startsQueryOrFragment(c) && c != kEof) {
                state = State::Path;
                if (c != U'/')
                    --p;
            }
            break;
        case State::Path:
            if (c == kEof || c == U'/' || (special() && c == U'\\') || c == U'?' || c == U'#') {
                const QString segment = fromCodePoints(buffer);
                const bool slash = c == U'/' || (special() && c == U'\\');
                if (isDoubleDot(segment)) {
                    shortenPath();
                    // A dot segment at the end leaves a trailing slash, which takes an empty
                    // segment: "/a/b/.." gives "/a/". With a slash after it, the next segment
                    // supplies that.
                    if (!slash)
                        url.m_path.append(QString());
                } else if (isSingleDot(segment)) {
                    if (!slash)
                        url.m_path.append(QString());
                } else {
                    QString kept = segment;
                    if (url.m_scheme == u"file" && url.m_path.isEmpty() &&
                        isWindowsDriveLetter(buffer, false))
                        kept[1] = u':';
                    url.m_path.append(kept);
                }
                buffer.clear();
                // After a slash or at the end this changes nothing, and the state stays Path.
                startsQueryOrFragment(c);
            } else {
                // Encoded while gathering, so the finished segment can be compared and stored as
                // it is, without a second encoding.
                QString encoded;
                appendEncoded(encoded, c, EncodeSet::Path);
                for (const QChar e : std::as_const(encoded))
                    buffer.push_back(e.unicode());
            }
            break;
        case State::OpaquePath:
            // Goes straight into the field: slashes and dot segments have no meaning in an opaque
            // path.
            if (!startsQueryOrFragment(c) && c != kEof)
                appendEncoded(url.m_opaque, c, EncodeSet::C0Control);
            break;
        case State::Query:
            if (c == U'#' || c == kEof) {
                // The query is gathered raw and encoded once it is complete, with a set that
                // depends on whether the scheme is special.
                const EncodeSet set = special() ? EncodeSet::SpecialQuery : EncodeSet::Query;
                QString& query = *url.m_query;
                for (const char32_t b : buffer)
                    appendEncoded(query, b, set);
                buffer.clear();
                if (c == U'#') {
                    url.m_fragment = QString();
                    state = State::Fragment;
                }
            } else {
                buffer.push_back(c);
            }
            break;
        case State::Fragment:
            // Nothing ends a fragment but the end of the text; a further "#" is part of it.
            if (c != kEof)
                appendEncoded(*url.m_fragment, c, EncodeSet::Fragment);
            break;
        }
        // A state that stepped back from the end has p below n here and so gets its successor a
        // turn with kEof. Only a turn that used up the end leaves the loop.
        if (p >= n)
            break;
    }
    return url;
}
