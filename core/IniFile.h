#pragma once

#include "DurableFile.h"
#include "Result.h"

#include <QString>

#include <functional>

class QSettings;

// Changes a settings file in QSettings' ini format so that it is all old or
// all new. QSettings alone can empty it: it writes through a buffered
// QSaveFile, whose last flush may fail on a full disk unseen, and its status
// stays NoError. Here QSettings writes a copy of the file beside it, the copy
// is read back as a file never read before and must hold exactly what was
// meant, and only then do its bytes replace the file through DurableFile.
// Changes from several threads are made one after another.
class IniFile
{
public:
    using Change = std::function<void(QSettings&)>;

    static Result<void> update(const QString& path, const Change& change);
    static Result<void> update(const QString& path, const Change& change,
                               const DurableFile::Options& options);
};
