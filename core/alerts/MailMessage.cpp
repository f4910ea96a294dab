/*
 * Turns a mail into the bytes to send: headers, an empty line, and the body in base64, with CRLF
 * line ends. toBytes() puts them together, with encodedWords() for the subject and for names that
 * are not ASCII, addressHeader() for the addresses and dateHeader() for the time.
 */
#include "alerts/MailMessage.h"

#include <QLocale>
#include <QUuid>

QByteArray MailMessage::encodedWords(const QString& text)
{
    bool plain = true;
    // Control characters count as not plain, so a line break in a subject is encoded and cannot
    // end the header.
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            plain = false;
    // Mail allows 998 characters in a line, so even a plain text is cut into words when it is
    // long.
    if (plain && text.size() < 900)
        return text.toLatin1();
    // 75 characters a word less "=?UTF-8?B?" and "?=" leaves 63 for base64,
    // which is 45 bytes of UTF-8: cut before a character that would overflow.
    constexpr qsizetype kBytesPerWord = 45;
    QByteArray out;
    QByteArray chunk;
    // Ends the current word. A new one goes on a line that starts with a space, which continues
    // the header, and readers drop that break between two words. Sixteen Chinese characters of 3
    // bytes give 15 in the first word, 45 bytes, and one in the second.
    auto flush = [&] {
        if (chunk.isEmpty())
            return;
        if (!out.isEmpty())
            out += "\r\n ";
        out += "=?UTF-8?B?" + chunk.toBase64() + "?=";
        chunk.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        qsizetype length = 1;
        // Both halves of a surrogate pair are converted together, since neither is a character
        // alone.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size())
            length = 2;
        const QByteArray bytes = text.mid(i, length).toUtf8();
        if (chunk.size() + bytes.size() > kBytesPerWord)
            flush();
        chunk += bytes;
        i += length - 1;
    }
    flush();
    return out;
}

QByteArray MailMessage::addressHeader(const QString& address)
{
    // A line break in a setting would start a header of its own.
    QString a = address;
    a.replace(u'\r', u' ').replace(u'\n', u' ');
    a = a.trimmed();
    // The last bracket, as the name before it may contain one too.
    const qsizetype open = a.lastIndexOf(u'<');
    if (open < 0)
        return a.toUtf8();
    QString name = a.left(open).trimmed();
    const QByteArray angle = a.mid(open).toUtf8();
    // Quotes that were typed are taken off, to be put back below only where the name needs them.
    if (name.size() >= 2 && name.startsWith(u'"') && name.endsWith(u'"'))
        name = name.mid(1, name.size() - 2);
    if (name.isEmpty())
        return angle;
    bool ascii = true;
    bool special = false;
    for (QChar c : name) {
        ascii = ascii && c.unicode() >= 0x20 && c.unicode() <= 0x7e;
        special = special || QStringLiteral("()<>[]:;@\\,.\"").contains(c);
    }
    if (!ascii)
        return encodedWords(name) + ' ' + angle;
    // Unquoted, the comma in a name such as Ops, Night would split the address in two.
    if (special) {
        QByteArray quoted = name.toLatin1();
        // Backslashes first, or the ones added before the quotes would be doubled as well.
        quoted.replace('\\', "\\\\").replace('"', "\\\"");
        return '"' + quoted + "\" " + angle;
    }
    return name.toLatin1() + ' ' + angle;
}

QByteArray MailMessage::dateHeader(const QDateTime& date)
{
    const QDateTime local = date.isValid() ? date : QDateTime::currentDateTime();
    // In minutes, with the sign kept apart: -12600 seconds are -210 minutes and give -0330.
    const int offset = local.offsetFromUtc() / 60;
    const QByteArray zone = (offset < 0 ? "-" : "+") +
                            QByteArray::number(qAbs(offset) / 60).rightJustified(2, '0') +
                            QByteArray::number(qAbs(offset) % 60).rightJustified(2, '0');
    // The C locale, as the names of days and months must be English whatever the system's
    // language.
    return QLocale::c().toString(local, QStringLiteral("ddd, d MMM yyyy HH:mm:ss")).toLatin1() +
           ' ' + zone;
}

QByteArray MailMessage::toBytes() const
{
    // The part behind the last @ without the closing bracket. With no @, section() returns the
    // whole text, hence the second test below.
    QString domain = from.section(u'@', -1).remove(u'>').trimmed();
    if (domain.isEmpty() || !from.contains(u'@'))
        domain = QStringLiteral("localhost");
    QByteArray out;
    out += "Date: " + dateHeader(date) + "\r\n";
    out += "From: " + addressHeader(from) + "\r\n";
    QByteArrayList recipients;
    for (const QString& address : to)
        recipients.append(addressHeader(address));
    out += "To: " + recipients.join(", ") + "\r\n";
    out += "Subject: " + encodedWords(subject) + "\r\n";
    out += "Message-ID: <" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + '@' +
           domain.toUtf8() + ">\r\n";
    out += "MIME-Version: 1.0\r\n";
    out += "Content-Type: text/plain; charset=UTF-8\r\n";
    out += "Content-Transfer-Encoding: base64\r\n";
    out += "\r\n";
    // Base64 is ASCII, so it can be cut anywhere; 76 is the longest line MIME allows for it.
    const QByteArray encoded = body.toUtf8().toBase64();
    for (qsizetype i = 0; i < encoded.size(); i += 76)
        out += encoded.mid(i, 76) + "\r\n";
    return out;
}
