/*
 * Keeps secrets in an INI file that only its owner may read or write. read and write take
 * callbacks as the interface asks, but do the work at once through readNow and writeNow, so done
 * runs before they return.
 */
#include "alerts/FileSecretStore.h"

#include <QFile>
#include <QSettings>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FileSecretStore::FileSecretStore(const QString& path) : m_path(path) {}

SecretStore::Values FileSecretStore::readNow(const QStringList& keys) const
{
    Values values;
    if (!QFile::exists(m_path))
        return values;
    const QSettings file(m_path, QSettings::IniFormat);
    for (const QString& key : keys) {
        const QString value = file.value(key).toString();
        // A missing and an empty secret look the same to the caller: neither is in the result.
        if (!value.isEmpty())
            values.insert(key, value);
    }
    return values;
}

// Returns an empty string on success, else the error text. Keys not in values keep what they have.
QString FileSecretStore::writeNow(const Values& values)
{
    // Made with mode 0600 before anything is in it, and set to 0600 again
    // should someone have widened it: QSettings keeps the mode of the file
    // it rewrites.
    const QByteArray local = QFile::encodeName(m_path);
    // There is no O_TRUNC, so secrets already in the file survive. The mode given here counts only
    // for a new file.
    const int fd = ::open(local.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return QStringLiteral(u"无法写入密钥文件 %1").arg(m_path);
    const bool modeSet = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    if (!modeSet)
        return QStringLiteral(u"无法设置密钥文件的权限 %1").arg(m_path);
    QSettings file(m_path, QSettings::IniFormat);
    for (auto it = values.begin(); it != values.end(); ++it) {
        // An empty value is the way to delete a secret.
        if (it.value().isEmpty())
            file.remove(it.key());
        else
            file.setValue(it.key(), it.value());
    }
    file.sync();
    ::chmod(local.constData(), 0600);
    return file.status() == QSettings::NoError ? QString()
                                               : QStringLiteral(u"无法写入密钥文件 %1").arg(m_path);
}

void FileSecretStore::read(const QStringList& keys, std::function<void(const Values&)> done)
{
    done(readNow(keys));
}

void FileSecretStore::write(const Values& values, std::function<void(const QString& error)> done)
{
    done(writeNow(values));
}
