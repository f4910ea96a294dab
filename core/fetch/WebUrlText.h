#pragma once

#include <QByteArray>
#include <QString>

#include <string>

// The code points, percent-encode sets and small tests of the URL Standard
// that the address parser (WebUrl.cpp) and its host parser (WebUrlHost.cpp)
// share; nothing outside them reads these.
namespace WebUrlText {

constexpr char32_t kEof = 0xFFFFFFFF;

enum class EncodeSet
{
    C0Control,
    Fragment,
    Query,
    SpecialQuery,
    Path,
    UserInfo
};

bool isAsciiAlpha(char32_t c);
bool isAsciiDigit(char32_t c);
bool isAsciiHexDigit(char32_t c);
char32_t asciiLower(char32_t c);
int hexValue(char32_t c);
bool inEncodeSet(quint8 b, EncodeSet set);
void appendEncoded(QString& out, char32_t c, EncodeSet set);
QString fromCodePoints(const std::u32string& s);
std::u32string toCodePoints(const QString& s);
int defaultPort(const QString& scheme);
bool isSpecialScheme(const QString& scheme);
bool isForbiddenHostCodePoint(char32_t c);
bool isForbiddenDomainCodePoint(char32_t c);
bool isWindowsDriveLetter(const std::u32string& s, bool normalizedOnly);
bool isWindowsDriveLetter(const QString& s);
bool startsWithWindowsDriveLetter(const std::u32string& in, size_t at);
bool isSingleDot(const QString& s);
bool isDoubleDot(const QString& s);
QByteArray percentDecode(const QByteArray& in);

} // namespace WebUrlText
