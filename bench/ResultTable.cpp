/*
 * Renders the collected rows as a Markdown table, with a goal not met set in bold, and the notes
 * as a bullet list beneath it.
 */
#include "ResultTable.h"

QString ResultTable::markdown() const
{
    QString out;
    out += QStringLiteral("| Figure | Measured | Reference | Ratio | Goal | Met |\n");
    out += QStringLiteral("|---|---|---|---|---|---|\n");
    for (const Row& r : m_rows) {
        out += QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 |\n")
                   .arg(r.figure, r.measured, r.reference, r.ratio, r.goal,
                        r.met ? QStringLiteral("yes") : QStringLiteral("**no**"));
    }
    // Without notes the output ends with the last table row.
    if (!m_notes.isEmpty()) {
        out += QLatin1Char('\n');
        for (const QString& n : m_notes)
            out += QStringLiteral("- ") + n + QLatin1Char('\n');
    }
    return out;
}
