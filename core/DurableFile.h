#pragma once

#include "Result.h"

#include <QByteArrayView>
#include <QString>

#include <optional>

// Replaces a file's content so that it is either all old or all new, whatever
// happens meanwhile (a full disk, a crash, the power going off): the new bytes
// go into a file of their own beside the old one, every write and the flush are
// checked, the data reach the disk, and only then does the new file take the
// name. A failure keeps the old file byte for byte and names the system's reason.
//
// QSaveFile is not enough: with its buffer, a write that fails in the last
// flush when it closes is not seen by commit(), and the shortened file is
// renamed over the old one.
class DurableFile
{
public:
    struct Options
    {
        // The new file's mode. Unset: the replaced file's, or 0666 less the
        // umask for a new one.
        std::optional<unsigned> mode;
        // Off for a working copy that is read back at once and removed: it
        // need not outlive a crash, and the sync costs milliseconds.
        bool sync = true;
    };

    static Result<void> write(const QString& path, QByteArrayView bytes);
    static Result<void> write(const QString& path, QByteArrayView bytes, const Options& options);

    // The kind of failure an errno value stands for.
    static ErrorKind errorKind(int errnoValue);
    // An Error as the system words it.
    static Error systemError(int errnoValue);
};
