// The start-up and memory reference: a Qt Widgets program that shows one
// empty window, timed exactly as the watchdog's own start-up is.
//   bench_child_minimal          the empty window
//   bench_child_minimal text     the same window with one line of Chinese text,
//                                to tell how much of a gap is the first text
#include "BenchClock.h"
#include "ShownReporter.h"

#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char* argv[])
{
    const qint64 mainNs = BenchClock::wallNs();
    QApplication app(argc, argv);
    const qint64 appNs = BenchClock::wallNs();
    QWidget window;
    if (QCoreApplication::arguments().value(1) == QLatin1String("text"))
        new QLabel(QStringLiteral("网站名称 监控网址 检测关键词"), &window);
    ShownReporter::report("main", mainNs);
    ShownReporter::report("app", appNs);
    ShownReporter::report("form", BenchClock::wallNs());
    new ShownReporter(&window, [] { QCoreApplication::exit(0); });
    window.show();
    return app.exec();
}
