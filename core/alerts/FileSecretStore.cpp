/*
 * Keeps secrets as plain keys of an INI file that only its owner may read. The work is done at
 * once in readNow() and writeNow(); read() and write() wrap them in the callback form of
 * SecretStore, and call done before they return, so a caller must be ready for its callback inside
 * the call.
 */
#include "alerts/FileSecretStore.h"

#include "IniFile.h"

#include <QFile>
#include <QSettings>

FileSecretStore::FileSecretStore(const QString& path) : m_path(path) {}

SecretStore::Values FileSecretStore::readNow(const QStringList& keys) const
{
    Values values;
    if (!QFile::exists(m_path))
        return values;
    const QSettings file(m_path, QSettings::IniFormat);
    for (const QString& key : keys) {
        const QString value = file.value(key).toString();
        // An empty value counts as none, which matches writeNow(), where an empty value removes
        // its key.
        if (!value.isEmpty())
            values.insert(key, value);
    }
    return values;
}

QString FileSecretStore::writeNow(const Values& values)
{
    // 0600 from the first byte, and again should someone have widened it;
    // the working copies beside it are 0600 too.
    DurableFile::Options options;
    options.mode = 0600;
    const Result<void> written = IniFile::update(
        m_path,
        [&values](QSettings& file) {
            for (auto it = values.begin(); it != values.end(); ++it) {
                if (it.value().isEmpty())
                    file.remove(it.key());
                else
                    file.setValue(it.key(), it.value());
            }
        },
        options);
    // An empty text means success; otherwise it is the message to show.
    return written.ok()
               ? QString()
               : QStringLiteral(u"无法写入密钥文件 %1：%2").arg(m_path, written.error().text);
}

void FileSecretStore::read(const QStringList& keys, std::function<void(const Values&)> done)
{
    done(readNow(keys));
}

void FileSecretStore::write(const Values& values, std::function<void(const QString& error)> done)
{
    done(writeNow(values));
}
