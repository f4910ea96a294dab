#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

// Where passwords and robot secrets live: the desktop's Secret Service
// when there is one (implemented beside the windows, since it needs the
// session bus), else a file only its owner can read. Both answer through a
// callback, never by waiting.
class SecretStore
{
public:
    using Values = QHash<QString, QString>;
    virtual ~SecretStore() = default;

    // `done` receives the values found; a key with none is left out.
    virtual void read(const QStringList& keys, std::function<void(const Values&)> done) = 0;
    // An empty value removes the key. `done` receives an error in Chinese, or empty.
    virtual void write(const Values& values, std::function<void(const QString& error)> done) = 0;
    // True once secrets went to (or came from) the file instead of the Secret Service.
    virtual bool usesFile() const = 0;
};
