#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QLockFile;
class QSocketNotifier;

// One running copy per site-file folder. The first copy on a folder holds a
// lock file and listens on a Unix socket, both named from a hash of the
// folder's canonical path in the user's runtime folder; a later copy on the
// same folder finds the lock taken, asks the first to come to the front and
// ends, so two watchdogs never rewrite the same web.ini. A lock left by a
// killed copy is stale and taken over. The socket is the system's own, not
// Qt Network's: that library and the ones behind it would cost a tenth of the
// start-up for one line of talk.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    enum class Role
    {
        Primary,    // this copy runs; it listens for later starts
        HandedOver, // another copy runs and was asked to show its window
        Failed      // another copy holds the lock but could not be reached
    };

    // `runtimeFolder` empty: the user's runtime folder ($XDG_RUNTIME_DIR).
    explicit SingleInstance(const QString& siteFolder, const QString& runtimeFolder = {},
                            QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the folder or hands over to the copy that has it. Blocks at most
    // `waitMs` for the other copy to answer.
    Role start(int waitMs = 3000);

    QString lockFilePath() const;
    QString serverName() const;
    // The name part shared by the lock file and the socket.
    static QString key(const QString& siteFolder);

signals:
    // A later start on the same folder asked this copy to show itself.
    void activationRequested();

private:
    bool listen();
    void acceptWaiting();
    void serve(int connection);
    bool handOver(int waitMs) const;

    QString m_siteFolder;
    QString m_runtimeFolder;
    std::unique_ptr<QLockFile> m_lock;
    int m_listener = -1;
    QSocketNotifier* m_listening = nullptr;
};
