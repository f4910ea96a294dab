/*
 * Holds one empty test, which passes and needs no GUI.
 */
#include <QtTest>

class Test_sitefile : public QObject
{
    Q_OBJECT
private slots:
    void placeholder() {}
};

QTEST_GUILESS_MAIN(Test_sitefile)
#include "tst_sitefile.moc"
