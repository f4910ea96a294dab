#pragma once

#include "alerts/SecretStore.h"

// secrets.ini beside the settings, readable and writable by its owner only
// (mode 0600, set before a secret is written): the fallback where no Secret
// Service runs.
class FileSecretStore : public SecretStore
{
public:
    explicit FileSecretStore(const QString& path);

    QString path() const { return m_path; }

    void read(const QStringList& keys, std::function<void(const Values&)> done) override;
    void write(const Values& values, std::function<void(const QString& error)> done) override;
    bool usesFile() const override { return true; }

    // The same, for callers that already run off the UI's way.
    Values readNow(const QStringList& keys) const;
    QString writeNow(const Values& values);

private:
    QString m_path;
};
