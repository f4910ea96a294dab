#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Records of comma- or tab-separated text as RFC 4180 has them, which is also
// what a spreadsheet puts on the clipboard: a value in double quotes may hold
// the separator, line breaks and doubled quotes; lines end in CR LF or LF;
// an empty last line is no record. The separator is the tab when the first
// record has one outside quotes, else the comma.
class DelimitedText
{
public:
    static QList<QStringList> parse(const QString& text);
    static QChar separatorOf(const QString& text);
    // One record as a line of CSV, each value quoted only where it must be.
    static QString csvLine(const QStringList& values);
};
