/*
 * Searches text for words from two lists: one compiled in and parsed on first use, and the user's,
 * which loadUserFile() replaces under a mutex. words() joins them afresh on each call, so
 * firstIn() follows the latest load.
 */
#include "change/InjectionWords.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>

namespace {

// Read as a C string by builtIn(), so the bytes must end in a zero.
const unsigned char kBuiltIn[] = {
#include "InjectionWordsBuiltIn.inc"
};

QMutex& userWordsMutex()
{
    static QMutex mutex;
    return mutex;
}

// Callers must hold userWordsMutex() for as long as they use the reference.
QStringList& userWords()
{
    static QStringList words;
    return words;
}

} // namespace

QStringList InjectionWords::parse(const QString& listText)
{
    QStringList words;
    for (const QString& raw : listText.split(QLatin1Char('\n'))) {
        // Trimming also removes the `\r` of Windows line ends; firstIn() relies on the lower case.
        const QString word = raw.trimmed().toLower();
        if (!word.isEmpty() && !word.startsWith(QLatin1Char('#')) && !words.contains(word))
            words.append(word);
    }
    return words;
}

QStringList InjectionWords::builtIn()
{
    static const QStringList words =
        parse(QString::fromUtf8(reinterpret_cast<const char*>(kBuiltIn)));
    return words;
}

QStringList InjectionWords::words()
{
    QStringList all = builtIn();
    const QMutexLocker lock(&userWordsMutex());
    for (const QString& word : std::as_const(userWords())) {
        if (!all.contains(word))
            all.append(word);
    }
    return all;
}

bool InjectionWords::loadUserFile(const QString& path)
{
    QStringList words;
    QFile file(path);
    bool ok = true;
    if (file.exists()) {
        if (file.open(QIODevice::ReadOnly))
            words = parse(QString::fromUtf8(file.readAll()));
        else
            ok = false;
    }
    // The file is read before locking, so readers do not wait for the disk. A failed open stores
    // the empty list, dropping earlier user words.
    const QMutexLocker lock(&userWordsMutex());
    userWords() = words;
    return ok;
}

QString InjectionWords::firstIn(const QString& text)
{
    const QString lower = text.toLower();
    // List order decides, built-in words first, not the position in the text.
    for (const QString& word : words()) {
        if (lower.contains(word))
            return word;
    }
    return {};
}
