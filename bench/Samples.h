#pragma once

#include <QList>
#include <QString>

// Repeated readings of one quantity. Figures use the median: these machines
// are shared and noisy, and one slow run must not move the result.
class Samples
{
public:
    void add(double value) { m_values.append(value); }
    qsizetype count() const { return m_values.size(); }
    double median() const;
    double min() const;
    double max() const;
    // "median m (min a, max b, n runs)" for the progress log.
    QString summary(int decimals = 2) const;

private:
    QList<double> m_values;
};
