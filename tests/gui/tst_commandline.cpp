/*
 * Starts the built program as a child process with chosen arguments and a prepared environment,
 * then judges it from outside by its exit code, its two output streams, the files it leaves and
 * the answers it gives over HTTP. Every test makes its own temporary root and passes it to
 * ProgramRun::environment(), so what one run leaves behind cannot reach the next. The _data
 * functions supply the rows, and the function of the same name without _data runs once per row.
 * Runs that end by themselves are awaited for up to 30 seconds, while runs that keep going are
 * ended with terminate() before their exit is judged.
 */
#include "CommandLine.h"
#include "ProgramRun.h"

#include <QDir>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <tuple>

// The command line of the real program, run as a child process.
class tst_CommandLine : public QObject
{
    Q_OBJECT

private slots:
    // A row gives the arguments, the exit code and fragments that must occur somewhere in each
    // stream. Fragments rather than whole texts are compared, so wording around them may change
    // without touching the rows.
    void printsAndExits_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("stdoutHas");
        QTest::addColumn<QStringList>("stderrHas");

        // An empty list makes the matching loop run zero times, so the row asks for no particular
        // text on that stream.
        const QStringList none;
        QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << 0
                                << QStringList{QStringLiteral("--folder"),
                                               QStringLiteral("--version"), QStringLiteral("用法")}
                                << none;
        QTest::newRow("-h") << QStringList{QStringLiteral("-h")} << 0
                            << QStringList{QStringLiteral("--folder")} << none;
        QTest::newRow("--version")
            << QStringList{QStringLiteral("--version")} << 0
            << QStringList{QStringLiteral("Duvidar 1.0.0\n"),
                           QStringLiteral("Qt ") + QString::fromLatin1(qVersion()),
                           QStringLiteral("libcurl "), QStringLiteral("SDL 2.")}
            << none;
        // Here x is taken as the value of --folder, and --help coming later still turns the run
        // into a help page with code 0. A parser that acted on the folder at once would fail this
        // row.
        QTest::newRow("--help wins over a folder")
            << QStringList{QStringLiteral("--folder"), QStringLiteral("x"),
                           QStringLiteral("--help")}
            << 0 << QStringList{QStringLiteral("--folder")} << none;
        QTest::newRow("unknown option")
            << QStringList{QStringLiteral("--frobnicate")} << 2 << none
            << QStringList{QStringLiteral("未知选项 --frobnicate"), QStringLiteral("--help")};
        QTest::newRow("unknown short option") << QStringList{QStringLiteral("-z")} << 2 << none
                                              << QStringList{QStringLiteral("未知选项 -z")};
        QTest::newRow("--folder without its value")
            << QStringList{QStringLiteral("--folder")} << 2 << none
            << QStringList{QStringLiteral("--folder 缺少值")};
        // The equals sign is there but nothing follows it, which is a different case from the
        // option standing last with no value; both have to end with code 2.
        QTest::newRow("--folder with an empty value")
            << QStringList{QStringLiteral("--folder=")} << 2 << none
            << QStringList{QStringLiteral("--folder")};
        QTest::newRow("--metrics without its value")
            << QStringList{QStringLiteral("--metrics")} << 2 << none
            << QStringList{QStringLiteral("--metrics 缺少值")};
        QTest::newRow("--metrics with a host name")
            << QStringList{QStringLiteral("--metrics"), QStringLiteral("metrics.example:9410")} << 2
            << none << QStringList{QStringLiteral("--metrics metrics.example:9410")};
        // Ports are 16-bit numbers, so 65535 is the highest and 70000 cannot be one. The value is
        // joined with an equals sign here, so both spellings of the option are covered between
        // this row and the one before.
        QTest::newRow("--metrics with a port out of range")
            << QStringList{QStringLiteral("--metrics=70000")} << 2 << none
            << QStringList{QStringLiteral("端口 70000 无效")};
        QTest::newRow("--metrics with a host name says why")
            << QStringList{QStringLiteral("--metrics=metrics.example:9410")} << 2 << none
            << QStringList{QStringLiteral("--metrics metrics.example:9410：地址 metrics.example "
                                          "不是数字形式的 IP 地址")};
        // Without brackets ::1:9410 can be read as one whole IPv6 address, so where the address
        // ends and the port begins is ambiguous. The message has to ask for the [address]:port
        // form instead of picking one reading.
        QTest::newRow("--metrics with IPv6 without brackets")
            << QStringList{QStringLiteral("--metrics=::1:9410")} << 2 << none
            << QStringList{QStringLiteral("--metrics ::1:9410：IPv6 地址要写成 [地址]:端口")};
        // The expected text has two spaces after --metrics: one separates the option from its
        // value, and the second is the value itself, repeated as it was typed.
        QTest::newRow("--metrics with only spaces")
            << QStringList{QStringLiteral("--metrics= ")} << 2 << none
            << QStringList{QStringLiteral("--metrics  ：没有给出端口")};
        QTest::newRow("--help names --metrics")
            << QStringList{QStringLiteral("--help")} << 0
            << QStringList{QStringLiteral("--metrics ADDRESS:PORT")} << none;
        QTest::newRow("stray argument") << QStringList{QStringLiteral("web.ini")} << 2 << none
                                        << QStringList{QStringLiteral("多余的参数 web.ini")};
    }

    // No display at all: a window system that cannot open would abort the
    // program, so these must be answered before one is opened.
    void printsAndExits()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QStringList, stdoutHas);
        QFETCH(QStringList, stderrHas);
        QTemporaryDir root;
        QProcessEnvironment env = ProgramRun::environment(root.path());
        // Naming xcb while both display variables are gone means that any attempt to open a window
        // system must fail. A row can then pass just when the answer is given before that attempt.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(ProgramRun::executable(), arguments);
        // waitForFinished() returns false when the 30 seconds run out, so a program that opened
        // its main window instead of answering fails here and does not hang the test.
        QVERIFY(p.waitForFinished(30000));
        const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        // The exit status is compared before the exit code, because Qt gives the code a meaning
        // only after a normal exit.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), exitCode);
        for (const QString& s : stdoutHas)
            QVERIFY2(out.contains(s), qPrintable(out));
        for (const QString& s : stderrHas)
            QVERIFY2(err.contains(s), qPrintable(err));
        // Usage errors belong on stderr alone, so a script that captures stdout never takes an
        // error text for a result.
        if (exitCode != 0)
            QVERIFY2(out.isEmpty(), qPrintable(out));
        // Nothing started: no site file anywhere.
        QVERIFY(!QFileInfo::exists(root.filePath(QStringLiteral("home/.local/share/duvidar"))));
    }

    // Started where there is no desktop: the program says so in Chinese and
    // ends with the usage error's code, never Qt's English and an abort.
    void noDisplayIsTold_data()
    {
        QTest::addColumn<QString>("platform"); // empty: Qt's own choice
        QTest::addColumn<bool>("deadDisplay"); // DISPLAY names a display nobody serves
        QTest::addColumn<QStringList>("stderrHas");
        QTest::newRow("X11 without DISPLAY")
            << QStringLiteral("xcb") << false
            << QStringList{QStringLiteral(u"环境变量 DISPLAY 没有设置")};
        QTest::newRow("Qt's own choice without either variable")
            << QString() << false
            << QStringList{QStringLiteral(u"环境变量 DISPLAY 和 WAYLAND_DISPLAY 都没有设置")};
        QTest::newRow("Wayland without its socket")
            << QStringLiteral("wayland") << false
            << QStringList{QStringLiteral(u"环境变量 WAYLAND_DISPLAY 没有设置")};
        // The expected fragment stops right after the colon, because the display number is chosen
        // while the test runs.
        QTest::newRow("a display that does not answer")
            << QStringLiteral("xcb") << true
            << QStringList{QStringLiteral(u"无法连接显示器（DISPLAY=:")};
    }
    // The folder passed to --folder does not exist beforehand, so its absence afterwards shows
    // that the program stopped before it made its files.
    void noDisplayIsTold()
    {
        QFETCH(QString, platform);
        QFETCH(bool, deadDisplay);
        QFETCH(QStringList, stderrHas);
        QTemporaryDir root;
        QProcessEnvironment env = ProgramRun::environment(root.path());
        if (platform.isEmpty())
            env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        else
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        // All three variables are cleared whatever session the test itself runs in, so the outcome
        // depends on the row alone. XDG_SESSION_TYPE goes too because Qt consults it when it
        // chooses between Wayland and X11 by itself.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("XDG_SESSION_TYPE"));
        if (deadDisplay) {
            // A display number no local X server listens on.
            int number = 4713;
            // A local X server for display :N keeps its socket at /tmp/.X11-unix/XN. Counting up
            // from 4713 until no such file exists gives a number nobody serves; if X4713 were
            // there, :4714 would be tried next.
            while (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
                ++number;
            env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(number));
        }
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(ProgramRun::executable(),
                {QStringLiteral("--folder"), root.filePath(QStringLiteral("sites"))});
        QVERIFY(p.waitForFinished(30000));
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 2);
        // The message has to stand at the very beginning of stderr, so a warning printed by a
        // library before it fails the test even if the right words follow.
        QVERIFY2(err.startsWith(QStringLiteral(u"Duvidar 需要图形桌面才能运行：")),
                 qPrintable(err));
        for (const QString& s : std::as_const(stderrHas))
            QVERIFY2(err.contains(s), qPrintable(err));
        // Only the program's own words: nothing of Qt's plugin loader.
        QVERIFY2(!err.contains(QStringLiteral("qt.qpa")), qPrintable(err));
        QVERIFY2(!err.contains(QStringLiteral("platform plugin")), qPrintable(err));
        // Two newline characters mean two complete lines; a third line from anywhere in the
        // process would break the comparison.
        QCOMPARE(err.count(u'\n'), 2); // what is missing, then what to do
        // The folder is checked just for the rows with missing variables. With a display that does
        // not answer, the row makes no statement about whether the folder was created.
        if (!deadDisplay)
            QVERIFY(!QFileInfo::exists(root.filePath(QStringLiteral("sites"))));
    }

    // A command that needs no window answers without a display as it does with one.
    void exportNeedsNoDisplay()
    {
        // The same export runs twice, without and with a display, and the two results are compared
        // with each other. The test therefore does not depend on what the export prints for this
        // folder.
        QTemporaryDir root;
        const QString folder = root.filePath(QStringLiteral("sites"));
        QVERIFY(QDir().mkpath(folder));
        // Opening for writing and closing at once leaves an empty web.ini, so the folder exists
        // with a site file in it that names no site.
        QFile ini(QDir(folder).filePath(QStringLiteral("web.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.close();
        const QStringList arguments{QStringLiteral("--export-history"),
                                    QStringLiteral("2026-01-01"), QStringLiteral("2026-01-02"),
                                    QStringLiteral("--folder"), folder};
        // The results are returned and judged by the caller, because QVERIFY and QCOMPARE contain
        // a plain return and cannot stand in a lambda that returns a value. With display set to
        // true the environment stays as ProgramRun made it.
        const auto run = [&](bool display) {
            QProcessEnvironment env = ProgramRun::environment(root.path());
            if (!display) {
                env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
                env.remove(QStringLiteral("DISPLAY"));
                env.remove(QStringLiteral("WAYLAND_DISPLAY"));
            }
            QProcess p;
            p.setProcessEnvironment(env);
            p.start(ProgramRun::executable(), arguments);
            p.waitForFinished(30000);
            return std::make_tuple(p.exitStatus(), p.exitCode(), p.readAllStandardOutput(),
                                   p.readAllStandardError());
        };
        const auto [status, code, out, err] = run(false);
        QCOMPARE(status, QProcess::NormalExit);
        QVERIFY2(!QString::fromLocal8Bit(err).contains(QStringLiteral(u"图形桌面")),
                 err.constData());
        // Both runs share one root and one folder, so the display settings are the only difference
        // between them; code, stdout and stderr must all be equal byte for byte.
        const auto [shownStatus, shownCode, shownOut, shownErr] = run(true);
        QCOMPARE(shownStatus, QProcess::NormalExit);
        QCOMPARE(code, shownCode);
        QCOMPARE(out, shownOut);
        QCOMPARE(err, shownErr);
    }

    // The temporary folder is not known yet when the rows are made, so %1 stands for it and the
    // test puts the path in. In --folder=%1 the mark is just part of an argument, which is why a
    // text replacement is used.
    void folderOptionHoldsTheSiteFile_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("--folder DIR")
            << QStringList{QStringLiteral("--folder"), QStringLiteral("%1")};
        QTest::newRow("--folder=DIR") << QStringList{QStringLiteral("--folder=%1")};
        QTest::newRow("-f DIR") << QStringList{QStringLiteral("-f"), QStringLiteral("%1")};
    }

    void folderOptionHoldsTheSiteFile()
    {
        QFETCH(QStringList, arguments);
        QTemporaryDir root;
        // Neither sites nor sites/new exists, so the program has to make both levels before it can
        // put web.ini there.
        const QString folder = root.filePath(QStringLiteral("sites/new"));
        for (QString& a : arguments)
            a.replace(QStringLiteral("%1"), folder);
        QProcess p;
        p.setProcessEnvironment(ProgramRun::environment(root.path()));
        p.start(ProgramRun::executable(), arguments);
        QVERIFY(p.waitForStarted());
        // The result is kept and judged later. Checking it here would leave the test at once on
        // failure, before the program was asked to end and before its stderr could serve as the
        // message.
        const bool created =
            ProgramRun::waitForFile(QDir(folder).filePath(QStringLiteral("web.ini")));
        p.terminate(); // SIGTERM ends it as closing its window does
        QVERIFY(p.waitForFinished(30000));
        QVERIFY2(created, p.readAllStandardError().constData());
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        // The default place must stay without a site file; otherwise the option would have added a
        // folder rather than replaced the default one.
        QVERIFY(
            !QFileInfo::exists(root.filePath(QStringLiteral("home/.local/share/duvidar/web.ini"))));
    }

    // The running program serves its figures on the address given, from the
    // command line or from the settings file, and on no other path.
    void metricsServed_data()
    {
        QTest::addColumn<bool>("fromSetting");
        QTest::newRow("--metrics") << false;
        QTest::newRow("[Metrics]/listen") << true;
    }
    void metricsServed()
    {
        QFETCH(bool, fromSetting);
        QTemporaryDir root;
        const QString folder = root.filePath(QStringLiteral("sites"));
        QVERIFY(QDir().mkpath(folder));
        quint16 port = 0;
        {
            // Port 0 lets the system choose a free port. The probe is destroyed at the end of this
            // block, which frees the port again so that the child can listen on it.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            port = probe.serverPort();
        }
        const QString address = QStringLiteral("127.0.0.1:%1").arg(port);
        QStringList arguments{QStringLiteral("--folder"), folder};
        // Either way the program is told the same address, once through duvidar.ini and once
        // through --metrics. The file object lives in this block alone, so the text is written out
        // and the file closed before the program starts.
        if (fromSetting) {
            QFile ini(QDir(folder).filePath(QStringLiteral("duvidar.ini")));
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write("[Metrics]\nlisten=" + address.toUtf8() + "\n");
        } else {
            arguments << QStringLiteral("--metrics") << address;
        }
        QProcess p;
        p.setProcessEnvironment(ProgramRun::environment(root.path()));
        p.start(ProgramRun::executable(), arguments);
        QVERIFY(p.waitForStarted());
        // The guard ends the program on every way out, including a failed check that returns
        // early. It is declared after p and so runs before p is destroyed.
        const auto stop = qScopeGuard([&p] {
            p.terminate();
            p.waitForFinished(30000);
        });
        QNetworkAccessManager manager;
        // The request must go straight to the local port; a proxy configured on the machine would
        // otherwise receive it and answer in the program's place.
        manager.setProxy(QNetworkProxy::NoProxy);
        const auto get = [&](const QString& path) {
            QNetworkReply* reply = manager.get(
                QNetworkRequest(QUrl(QStringLiteral("http://%1%2").arg(address, path))));
            // wait() reacts just to signals emitted after it starts, so a reply that has finished
            // already would cost the full 10 seconds. That is why isFinished() is asked first.
            QSignalSpy done(reply, &QNetworkReply::finished);
            if (!reply->isFinished())
                done.wait(10000);
            // With no HTTP response, as when the connection is refused, the attribute is an
            // invalid QVariant and toInt() gives 0. The caller can then treat "not listening yet"
            // as any status other than 200.
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            const QByteArray body = reply->readAll();
            delete reply;
            return std::make_pair(status, body);
        };
        QElapsedTimer waited;
        waited.start();
        std::pair<int, QByteArray> metrics;
        // The process being started does not mean that its port is open, so the request is
        // repeated with 100 ms pauses until it answers 200 or 30 seconds have passed.
        while ((metrics = get(QStringLiteral("/metrics"))).first != 200 && waited.elapsed() < 30000)
            QTest::qWait(100);
        QVERIFY2(metrics.first == 200, p.readAllStandardError().constData());
        QVERIFY(metrics.second.contains("# TYPE duvidar_site_up gauge\n"));
        QCOMPARE(get(QStringLiteral("/")).first, 404);
    }

    // The parent of the wanted folder is an ordinary file, so creating plain/sub fails whatever
    // rights the user has, even for root. Taking away write permission would not stop root.
    void folderThatCannotBeMadeIsAUsageError()
    {
        QTemporaryDir root;
        QFile file(root.filePath(QStringLiteral("plain")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QProcess p;
        p.setProcessEnvironment(ProgramRun::environment(root.path()));
        p.start(ProgramRun::executable(),
                {QStringLiteral("--folder"), root.filePath(QStringLiteral("plain/sub"))});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), CommandLine::kUsageError);
        // What went wrong, in Chinese, with the system's own words after it.
        const QString error = QString::fromLocal8Bit(p.readAllStandardError());
        // The message must carry the path, the cause and the action that failed, so each is looked
        // for separately.
        QVERIFY2(error.contains(QStringLiteral("plain/sub")), qPrintable(error));
        QVERIFY2(error.contains(QStringLiteral("路径中有一级不是文件夹（")), qPrintable(error));
        QVERIFY2(error.contains(QStringLiteral("无法创建文件夹")), qPrintable(error));
    }
};

// The windows belong to the child process. This side needs just an event loop for the sockets and
// timers, so it runs without a GUI application and therefore without a display.
QTEST_GUILESS_MAIN(tst_CommandLine)
#include "tst_commandline.moc"
