#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

// An e-mail as it goes over the wire: UTF-8 subject in RFC 2047 encoded
// words, a base64 UTF-8 body, Date and Message-ID, every recipient in To.
struct MailMessage
{
    QString from;
    QStringList to;
    QString subject;
    QString body;
    QDateTime date;

    QByteArray toBytes() const;

    // "=?UTF-8?B?...?=" words of at most 75 characters, never splitting a
    // character, joined by folding whitespace.
    static QByteArray encodedWords(const QString& text);
    // An address for a header: "张三 <a@b.cn>" with the name in encoded
    // words when it is not plain ASCII, quoted when it holds specials.
    static QByteArray addressHeader(const QString& address);
    // RFC 5322 date: "Tue, 15 Dec 2026 16:03:54 +0800".
    static QByteArray dateHeader(const QDateTime& date);
};
