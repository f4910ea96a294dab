// The start-up and memory reference: a minimal Qt Widgets program whose window
// shows one line of Chinese text, timed exactly as the watchdog's own start-up
// is. The text makes it pay what any window of ours pays before it can draw a
// word: the font database, a CJK face and its glyphs.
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
    new QLabel(QStringLiteral("网站名称 监控网址 检测关键词"), &window);
    ShownReporter::report("main", mainNs);
    ShownReporter::report("app", appNs);
    ShownReporter::report("form", BenchClock::wallNs());
    new ShownReporter(&window, [] { QCoreApplication::exit(0); });
    window.show();
    return app.exec();
}
