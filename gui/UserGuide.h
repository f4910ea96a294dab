#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// The user guide that comes with the program (docs/guide/index.html), which
// help opens: beside the program in the build tree, under share/duvidar/guide
// where it is installed.
class UserGuide
{
public:
    // The guide's file in the first of `programFolder`'s places that has it; empty when none.
    static QString find(const QString& programFolder);
    // The places looked at, in order.
    static QStringList candidates(const QString& programFolder);
    // The guide beside the running program, as a file address; empty when none is there.
    static QUrl url();
    // Opens it in the browser (through LinkOpener); nothing when it is not there.
    static void open();
    // Opens `address`, or the guide when the build names no address.
    static void openOrGuide(const QString& address);
};
