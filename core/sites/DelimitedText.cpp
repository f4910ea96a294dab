/*
 * Splits comma- or tab-separated text into records and writes a record as a CSV line. parse() asks
 * separatorOf() for one separator, used for the whole text, then walks the characters once,
 * tracking whether it is inside quotes and whether a record has begun.
 */
#include "sites/DelimitedText.h"

QChar DelimitedText::separatorOf(const QString& text)
{
    bool quoted = false;
    bool comma = false;
    for (const QChar c : text) {
        if (c == u'"') {
            // A doubled quote flips this twice and so leaves it as it was.
            quoted = !quoted;
        } else if (!quoted) {
            if (c == u'\t')
                return u'\t';
            if (c == u',')
                comma = true;
            else if (c == u'\n' || c == u'\r')
                break;
        }
    }
    // With neither separator before the first unquoted line break the tab is taken: "name", then
    // "a,b" on the next line, gives two records of one value each.
    return comma ? u',' : u'\t';
}

QList<QStringList> DelimitedText::parse(const QString& text)
{
    const QChar sep = separatorOf(text);
    QList<QStringList> records;
    QStringList record;
    QString value;
    bool quoted = false;
    bool inRecord = false;
    const qsizetype n = text.size();
    const QChar* s = text.constData();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = s[i];
        if (quoted) {
            if (c == u'"') {
                // Two quotes inside a quoted value stand for one: "a""b" is read as a"b.
                if (i + 1 < n && s[i + 1] == u'"') {
                    value += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                value += c;
            }
            continue;
        }
        if (c == u'"' && value.isEmpty()) {
            quoted = true;
            inRecord = true;
        } else if (c == sep) {
            record.append(std::move(value));
            value.clear();
            // A separator alone begins a record, so "a," gives two values, the second empty.
            inRecord = true;
        } else if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < n && s[i + 1] == u'\n')
                ++i;
            // A blank line gives no record, but a line holding just "" gives one with an empty
            // value.
            if (inRecord || !value.isEmpty()) {
                record.append(std::move(value));
                records.append(std::move(record));
            }
            value.clear();
            record.clear();
            inRecord = false;
        } else {
            // A quote inside an unquoted value is kept as it is, as
            // spreadsheets read it.
            value += c;
            inRecord = true;
        }
    }
    // The last record may lack a line end. A quote never closed also ends here, its value holding
    // the rest of the text.
    if (inRecord || !value.isEmpty()) {
        record.append(std::move(value));
        records.append(std::move(record));
    }
    return records;
}

QString DelimitedText::csvLine(const QStringList& values)
{
    QString line;
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i > 0)
            line += u',';
        const QString& v = values.at(i);
        const bool quote = v.contains(u',') || v.contains(u'"') || v.contains(u'\n') ||
                           v.contains(u'\r') || v.startsWith(u' ') || v.endsWith(u' ');
        if (!quote) {
            line += v;
            continue;
        }
        QString escaped = v;
        escaped.replace(u'"', QStringLiteral("\"\""));
        line += u'"' + escaped + u'"';
    }
    return line;
}
