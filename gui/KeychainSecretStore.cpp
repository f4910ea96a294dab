/*
 * Reads and writes secrets one key at a time, each as a QtKeychain job whose finished signal
 * starts the next step. Once a job's error shows that the service is missing, m_usesFile is set
 * and nothing here clears it: the rest of that request and later ones go to the file store. The
 * key that failed is put back first, so it is not lost in the change.
 */
#include "KeychainSecretStore.h"

#include <qt6keychain/keychain.h>

namespace {

// No Secret Service (or none reachable): the file takes over. A missing
// entry or a refusal by the operator is an answer of the service itself.
bool serviceMissing(QKeychain::Error error)
{
    return error == QKeychain::NoBackendAvailable || error == QKeychain::NotImplemented ||
           error == QKeychain::OtherError;
}

} // namespace

KeychainSecretStore::KeychainSecretStore(const QString& fallbackPath, QObject* parent)
    : QObject(parent), m_file(fallbackPath)
{
}

void KeychainSecretStore::read(const QStringList& keys, std::function<void(const Values&)> done)
{
    readNext(keys, {}, std::move(done));
}

void KeychainSecretStore::readNext(QStringList keys, Values found,
                                   std::function<void(const Values&)> done)
{
    if (m_usesFile) {
        // Whatever the service gave stays; the rest comes from the file.
        const Values file = m_file.readNow(keys);
        for (auto it = file.begin(); it != file.end(); ++it)
            found.insert(it.key(), it.value());
        // Queued, so that the answer comes from the event loop as it does after a keychain job,
        // and is dropped if the store is destroyed before then.
        QMetaObject::invokeMethod(
            this, [done, found] { done(found); }, Qt::QueuedConnection);
        return;
    }
    if (keys.isEmpty()) {
        done(found);
        return;
    }
    const QString key = keys.takeFirst();
    auto* job = new QKeychain::ReadPasswordJob(QString::fromLatin1(kService), this);
    job->setAutoDelete(true);
    job->setKey(key);
    connect(job, &QKeychain::Job::finished, this,
            [this, job, key, keys, found, done](QKeychain::Job*) mutable {
                // A missing entry, an empty one or a refusal leaves the key out of the result, and
                // reading goes on with the next key.
                if (job->error() == QKeychain::NoError && !job->textData().isEmpty())
                    found.insert(key, job->textData());
                else if (serviceMissing(job->error())) {
                    m_usesFile = true;
                    // With keys a, b and c, if a is found and b reports no backend, the file is
                    // asked for b and c while a keeps the service's value.
                    keys.prepend(key);
                }
                readNext(keys, found, done);
            });
    job->start();
}

void KeychainSecretStore::write(const Values& values,
                                std::function<void(const QString& error)> done)
{
    QList<std::pair<QString, QString>> list;
    for (auto it = values.begin(); it != values.end(); ++it)
        list.append({it.key(), it.value()});
    writeNext(list, std::move(done));
}

void KeychainSecretStore::writeNext(QList<std::pair<QString, QString>> left,
                                    std::function<void(const QString& error)> done)
{
    if (m_usesFile) {
        Values rest;
        for (const auto& [key, value] : left)
            rest.insert(key, value);
        const QString error = m_file.writeNow(rest);
        QMetaObject::invokeMethod(
            this, [done, error] { done(error); }, Qt::QueuedConnection);
        return;
    }
    if (left.isEmpty()) {
        done(QString());
        return;
    }
    const auto [key, value] = left.takeFirst();
    QKeychain::Job* job;
    // An empty value means the entry is to be removed, not stored empty.
    if (value.isEmpty()) {
        auto* remove = new QKeychain::DeletePasswordJob(QString::fromLatin1(kService), this);
        remove->setKey(key);
        job = remove;
    } else {
        auto* store = new QKeychain::WritePasswordJob(QString::fromLatin1(kService), this);
        store->setKey(key);
        store->setTextData(value);
        job = store;
    }
    job->setAutoDelete(true);
    connect(job, &QKeychain::Job::finished, this,
            [this, job, key = key, value = value, left, done](QKeychain::Job*) mutable {
                if (serviceMissing(job->error())) {
                    m_usesFile = true;
                    // The pair goes back to the front, so that the file gets it together with
                    // those still waiting.
                    left.prepend({key, value});
                } else if (job->error() != QKeychain::NoError &&
                           job->error() != QKeychain::EntryNotFound) {
                    // The first real failure ends the request: pairs written before it stay
                    // written and the rest are not tried. Deleting an entry that does not exist
                    // counts as done.
                    done(QStringLiteral(u"无法保存到系统密钥环：") + job->errorString());
                    return;
                }
                writeNext(left, done);
            });
    job->start();
}
