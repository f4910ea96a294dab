#pragma once

#include "alerts/FileSecretStore.h"

#include <QObject>

// Secrets in the desktop's Secret Service through QtKeychain; where no
// service answers, in the 0600 file (and usesFile() says so, for the line
// in the windows). Every call is a keychain job answered from the event loop.
class KeychainSecretStore : public QObject, public SecretStore
{
    Q_OBJECT
public:
    KeychainSecretStore(const QString& fallbackPath, QObject* parent = nullptr);

    void read(const QStringList& keys, std::function<void(const Values&)> done) override;
    void write(const Values& values, std::function<void(const QString& error)> done) override;
    bool usesFile() const override { return m_usesFile; }

    // Straight to the file, as when no service was found (tests).
    void forceFile() { m_usesFile = true; }

    static constexpr const char* kService = "org.example.Duvidar";

private:
    void readNext(QStringList keys, Values found, std::function<void(const Values&)> done);
    void writeNext(QList<std::pair<QString, QString>> left,
                   std::function<void(const QString& error)> done);

    FileSecretStore m_file;
    bool m_usesFile = false;
};
