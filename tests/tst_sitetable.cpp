#include <QtTest>

class Test_sitetable : public QObject
{
    Q_OBJECT
private slots:
    void placeholder() {}
};

QTEST_GUILESS_MAIN(Test_sitetable)
#include "tst_sitetable.moc"
