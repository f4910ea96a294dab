#pragma once

#include "alerts/AlertMessage.h"

#include <QString>
#include <QStringList>

// A text the operator writes with placeholders for an alert's parts:
// {{site}}, {{status}}, {{reason}}, {{time}}, {{link}}, {{title}} and
// {{text}}. A webhook's JSON body gets each value escaped for a JSON
// string, so that no site name or reason can change the body's shape.
class MessageTemplate
{
public:
    static QStringList names();
    // The value of one placeholder for `message`.
    static QString value(const AlertMessage& message, const QString& name);
    // `text` with every placeholder replaced; unknown ones are left as
    // written. With `longest`, each value is first shortened to it.
    static QString fill(const QString& text, const AlertMessage& message, int longest = 0);
    // The same, each value escaped for the inside of a JSON string.
    static QString fillJson(const QString& text, const AlertMessage& message, int longest = 0);
    // A value for a template variable of an SMS or a call, which the
    // platforms keep short: at most `length` characters, "…" at a cut.
    static QString shortened(const QString& value, int length);
};
