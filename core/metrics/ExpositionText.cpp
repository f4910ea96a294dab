/*
 * Turns label text and numbers into the bytes a metrics page can carry.
 */
#include "metrics/ExpositionText.h"

#include <charconv>
#include <cmath>

QByteArray ExpositionText::labelValue(const QString& value)
{
    const QByteArray utf8 = value.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() + 8);
    // Going byte by byte is enough, as no byte of a multi-byte UTF-8 character equals an ASCII
    // one. The value a"b comes out as a\"b.
    for (const char c : utf8) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            out += c;
        }
    }
    return out;
}

QByteArray ExpositionText::number(double value)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "+Inf" : "-Inf";
    char buffer[64];
    // Without a precision argument std::to_chars writes the shortest round-trip form and ignores
    // the locale: 0.25 gives "0.25", always with a point.
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QByteArray(buffer, static_cast<qsizetype>(r.ptr - buffer));
}
