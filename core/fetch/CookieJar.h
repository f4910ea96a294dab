#pragma once

#include <QByteArray>
#include <QList>

#include <utility>

// One site's cookies, kept in memory for the run as a returning browser keeps
// them, so that a server that tells visitors apart by a session cookie sees
// the same visitor at every check. Each site has a jar of its own: nothing in
// it is ever sent to another site. The cookies are lines of the Netscape
// cookie file format, as libcurl reads and writes them.
class CookieJar
{
public:
    const QList<QByteArray>& lines() const { return m_lines; }
    void replace(QList<QByteArray> lines) { m_lines = std::move(lines); }
    bool isEmpty() const { return m_lines.isEmpty(); }
    void clear() { m_lines.clear(); }

private:
    QList<QByteArray> m_lines;
};
