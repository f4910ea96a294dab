#pragma once

#include <QList>
#include <QString>

// The figures of one run, printed as a Markdown table so that a run can be
// pasted into the README as it is.
class ResultTable
{
public:
    struct Row
    {
        QString figure;
        QString measured;
        QString reference;
        QString ratio;
        QString goal;
        bool met = false;
    };

    void add(const Row& row) { m_rows.append(row); }
    // Free text printed under the table (what a figure counts, why a goal is missed).
    void note(const QString& text) { m_notes.append(text); }
    QString markdown() const;

private:
    QList<Row> m_rows;
    QStringList m_notes;
};
