/*
 * Turns the argument list into a CommandLine value and neither prints nor exits itself; the texts
 * for help, version and errors travel in m_output. The options are registered, the parser splits
 * the arguments, and the outcome is settled in a fixed order: syntax errors, help, version,
 * history export, folder, metrics address. A failure, help or version returns at once, so later
 * options are not looked at. An export goes on through the folder and metrics checks, which can
 * still turn it into an error.
 */
#include "CommandLine.h"

#include "MetricsListenText.h"
#include "ProductInfo.h"
#include "fetch/PageFetcher.h"
#include "metrics/MetricsListen.h"
#include "monitor/AlarmPlayer.h"
#include "sites/DataFolder.h"

#include <QCommandLineParser>
#include <QFileInfo>

namespace {
// Options QApplication takes for itself; they are let through so that, for
// example, "-platform offscreen" still works.
const QStringList& windowSystemOptions()
{
    // Names stand without dashes, as QCommandLineOption wants them. parse() registers each with a
    // value, so an option that takes none does not belong here; see reverse.
    static const QStringList names = {
        QStringLiteral("platform"),        QStringLiteral("platformpluginpath"),
        QStringLiteral("platformtheme"),   QStringLiteral("plugin"),
        QStringLiteral("qwindowgeometry"), QStringLiteral("qwindowtitle"),
        QStringLiteral("qwindowicon"),     QStringLiteral("display"),
        QStringLiteral("style"),           QStringLiteral("stylesheet"),
        QStringLiteral("session"),         QStringLiteral("name"),
    };
    return names;
}

// Only the file name is kept, so /usr/bin/duvidar shows as duvidar in messages; an empty list or
// an empty first argument falls back to the fixed name.
QString programName(const QStringList& arguments)
{
    const QString name = arguments.isEmpty() ? QString() : QFileInfo(arguments[0]).fileName();
    return name.isEmpty() ? QStringLiteral("duvidar") : name;
}
} // namespace

QString CommandLine::versionText()
{
    // One arg() call with all five values fills the markers in a single pass, so a percent sign
    // inside a value is not taken for a marker.
    return QStringLiteral("%1 %2\nQt %3\nlibcurl %4\nSDL %5\n")
        .arg(QString::fromUtf8(ProductInfo::kName), QString::fromUtf8(ProductInfo::kVersion),
             QString::fromLatin1(qVersion()), PageFetcher::libraryVersion(),
             AlarmPlayer::libraryVersion());
}

CommandLine CommandLine::parse(const QStringList& arguments)
{
    CommandLine result;
    const QString name = programName(arguments);

    QCommandLineParser parser;
    // By default Qt would read -platform as the bundled short options -p, -l, -a and so on. In
    // this mode it is one long name, which also means that -fDIR is an unknown option and the
    // folder needs -f DIR or -f=DIR.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("显示本帮助并退出。"));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("显示程序及所用库的版本并退出。"));
    const QCommandLineOption folder({QStringLiteral("f"), QStringLiteral("folder")},
                                    QStringLiteral("站点文件 %1 所在的文件夹（不存在时创建）。")
                                        .arg(QLatin1String(DataFolder::kSiteFileName)),
                                    QStringLiteral("DIR"));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(folder);
    const QCommandLineOption metrics(
        QStringLiteral("metrics"),
        QStringLiteral("在 地址:端口 上为 Prometheus 提供 /metrics（只给端口时为 127.0.0.1）。"),
        QStringLiteral("ADDRESS:PORT"));
    parser.addOption(metrics);
    // The parser gives an option one value, here FROM; TO is left among the positional arguments
    // and picked up further down.
    const QCommandLineOption exportHistory(
        QStringLiteral("export-history"),
        QStringLiteral("把 FROM 到 TO（含）每天的可用率以 CSV 写到标准输出，不打开窗口。"),
        QStringLiteral("FROM"));
    parser.addOption(exportHistory);
    for (const QString& qtOption : windowSystemOptions()) {
        // The value name makes the parser take the next argument along. Without it, the
        // "offscreen" of "-platform offscreen" would count as a stray argument and be refused
        // below.
        QCommandLineOption passOn(qtOption, QString(), QStringLiteral("value"));
        passOn.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(passOn);
    }
    // "-reverse" and the like take no value.
    QCommandLineOption reverse(QStringLiteral("reverse"));
    reverse.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(reverse);

    // Returns a copy of the shared result, so fields filled before the failure, such as the
    // folder, stay set in it.
    const auto fail = [&](const QString& message) {
        result.m_action = Action::Error;
        result.m_output = QStringLiteral("%1: %2\n运行 %1 --help 查看用法。\n").arg(name, message);
        return result;
    };

    // parse() reports failure by its return value, where process() would print Qt's own text and
    // exit.
    if (!parser.parse(arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty()) {
            // The parser hands back names without their dashes: x is shown as -x, colour as
            // --colour, even if typed with one dash.
            const QString shown = unknown.first().size() == 1
                                      ? QStringLiteral("-") + unknown.first()
                                      : QStringLiteral("--") + unknown.first();
            return fail(QStringLiteral("未知选项 %1").arg(shown));
        }
        // The only other failure is an option given without its value; its
        // name stands between quotes in the parser's message.
        const QString error = parser.errorText();
        // With the quotes at 20 and 29, mid(21, 8) yields the eight characters of --folder. Fewer
        // than two quotes lead to the fallback.
        const qsizetype open = error.indexOf(QLatin1Char('\''));
        const qsizetype close = error.lastIndexOf(QLatin1Char('\''));
        const QString option = open >= 0 && close > open ? error.mid(open + 1, close - open - 1)
                                                         : QStringLiteral("--folder");
        return fail(QStringLiteral("选项 %1 缺少值").arg(option));
    }
    // Help wins over version and over bad dates or addresses, which have not been checked yet; an
    // unknown option has already been refused.
    if (parser.isSet(help)) {
        result.m_action = Action::Help;
        // This text is written out here and not taken from the parser, so a new option needs its
        // line added by hand.
        result.m_output =
            QStringLiteral("用法：%1 [选项]\n"
                           "Duvidar：网站监测与报警。\n"
                           "\n"
                           "选项：\n"
                           "  -f, --folder DIR  站点文件 %2 所在的文件夹（不存在时创建）\n"
                           "  --metrics ADDRESS:PORT\n"
                           "                    在此地址上为 Prometheus 提供 /metrics；\n"
                           "                    只给端口（如 :9410）时只在 127.0.0.1 上\n"
                           "  -h, --help        显示本帮助并退出\n"
                           "  -v, --version     显示程序及所用库的版本并退出\n"
                           "  --export-history FROM TO\n"
                           "                    把 FROM 到 TO（含，格式 2026-01-31）每天的可用率\n"
                           "                    以 CSV（UTF-8）写到标准输出，不打开窗口\n"
                           "\n"
                           "不给 --folder 时，程序所在的文件夹可写或已有 %2 则用它，\n"
                           "否则用 $XDG_DATA_HOME/duvidar（通常是 ~/.local/share/duvidar）。\n")
                .arg(name, QLatin1String(DataFolder::kSiteFileName));
        return result;
    }
    if (parser.isSet(version)) {
        result.m_action = Action::Version;
        result.m_output = versionText();
        return result;
    }
    if (parser.isSet(exportHistory)) {
        const QStringList rest = parser.positionalArguments();
        // In "--export-history 2026-01-01 2026-01-31" the first date is the option's value, so
        // exactly one positional argument, the second date, must remain.
        if (rest.size() != 1)
            return fail(QStringLiteral("--export-history 需要两个日期：FROM TO"));
        // fromString gives an invalid date for text that does not fit the format or names no real
        // day, such as 2026-02-30.
        result.m_exportFrom =
            QDate::fromString(parser.value(exportHistory), QStringLiteral("yyyy-MM-dd"));
        result.m_exportTo = QDate::fromString(rest.first(), QStringLiteral("yyyy-MM-dd"));
        if (!result.m_exportFrom.isValid() || !result.m_exportTo.isValid())
            return fail(QStringLiteral("日期应写作 2026-01-31"));
        // Equal dates pass and mean a single day, as both ends are included.
        if (result.m_exportTo < result.m_exportFrom)
            return fail(QStringLiteral("结束日期早于开始日期"));
        result.m_action = Action::ExportHistory;
    } else if (!parser.positionalArguments().isEmpty()) {
        return fail(QStringLiteral("多余的参数 %1").arg(parser.positionalArguments().first()));
    }
    if (parser.isSet(folder)) {
        result.m_folder = parser.value(folder);
        // "--folder=" gets past the parser with an empty value; it is refused because an empty
        // m_folder means that the option was not given.
        if (result.m_folder.isEmpty())
            return fail(QStringLiteral("--folder 需要一个文件夹"));
    }
    if (parser.isSet(metrics)) {
        // The parsed address serves only as a check; the text itself is kept, and
        // ProgramWindow::startMetrics() parses what it is given again.
        if (const Result<MetricsListen> listen = MetricsListen::parse(parser.value(metrics));
            !listen) {
            return fail(
                QStringLiteral("--metrics %1：%2")
                    .arg(parser.value(metrics), MetricsListenText::describe(listen.error())));
        }
        result.m_metrics = parser.value(metrics);
    }
    return result;
}
