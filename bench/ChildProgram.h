#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// Runs one of the bench's child programs to its end and collects the
// "key value" lines it prints. The launch time is read just before the
// process is started, on the clock the child reports with.
class ChildProgram
{
public:
    struct Run
    {
        bool ok = false;
        qint64 launchedNs = 0;
        QHash<QString, qint64> values;
        QString error;
    };

    // `name` is an executable beside the bench.
    static Run run(const QString& name, const QStringList& arguments, int timeoutMs = 120000);
};
