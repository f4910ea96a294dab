#pragma once

#include <QString>
#include <QStringList>

// The words that mark a title, keywords or description hijacked for gambling,
// lottery or porn searches: the list shipped with the program
// (assets/tamper-words.txt, built in) and the words of the user's own
// tamper-words.txt in the data folder. Read from any thread.
class InjectionWords
{
public:
    static constexpr const char* kUserFileName = "tamper-words.txt";

    // The words in force, in lower case.
    static QStringList words();
    // The shipped list alone.
    static QStringList builtIn();
    // Reads the user's list at `path` (one word a line, '#' starts a note) and
    // adds its words to those in force, replacing any read before; a missing
    // file adds none. False when the file exists and cannot be read.
    static bool loadUserFile(const QString& path);
    // The first word in force that `text` holds, or an empty string.
    static QString firstIn(const QString& text);

    // Words as a list file holds them.
    static QStringList parse(const QString& listText);
};
