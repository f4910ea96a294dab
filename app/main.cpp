#include "CommandLine.h"
#include "DisplayCheck.h"
#include "HistoryExport.h"
#include "OsErrorText.h"
#include "ProgramWindow.h"
#include "SingleInstance.h"
#include "TerminationSignal.h"
#include "sites/DataFolder.h"

#include <QApplication>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <memory>

namespace {
void print(FILE* stream, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

// The folder of the running executable, known before any QCoreApplication.
QString executableFolder(const char* argv0)
{
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    const QString path = self.canonicalFilePath();
    if (!path.isEmpty())
        return QFileInfo(path).absolutePath();
    return QFileInfo(QString::fromLocal8Bit(argv0)).absolutePath();
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("Duvidar"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("example.org"));

    // Read before the window system is opened: --help, --version and a wrong
    // argument need no display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine commandLine = CommandLine::parse(arguments);
    switch (commandLine.action()) {
    case CommandLine::Action::Help:
    case CommandLine::Action::Version:
        print(stdout, commandLine.output());
        return commandLine.exitCode();
    case CommandLine::Action::Error:
        print(stderr, commandLine.output());
        return commandLine.exitCode();
    case CommandLine::Action::Run:
    case CommandLine::Action::ExportHistory:
        break;
    }

    // Without a desktop Qt would abort with its own words: say it first, and
    // before anything is made on disk.
    if (commandLine.action() == CommandLine::Action::Run) {
        const QString missing =
            DisplayCheck::missingDisplay(QProcessEnvironment::systemEnvironment());
        if (!missing.isEmpty()) {
            print(stderr, missing + u'\n');
            return DisplayCheck::kExitCode;
        }
    }

    const QString programFolder = executableFolder(argv[0]);
    const QString siteFolder = DataFolder::siteFolder(
        programFolder, DataFolder::defaultUserDataFolder(), commandLine.folder());
    int folderError = 0;
    if (!DataFolder::ensureFolder(siteFolder, &folderError)) {
        // A file in the way reads "not found" in the general words: say what it is.
        const QString reason =
            folderError == ENOTDIR
                ? QStringLiteral("路径中有一级不是文件夹（%1）").arg(qt_error_string(ENOTDIR))
                : OsErrorText::describe(SiteFile::errorKind(folderError),
                                        qt_error_string(folderError));
        print(stderr, QStringLiteral("duvidar: 无法创建文件夹 %1：%2\n").arg(siteFolder, reason));
        return commandLine.folder().isEmpty() ? 1 : CommandLine::kUsageError;
    }

    if (commandLine.action() == CommandLine::Action::ExportHistory)
        return HistoryExport::run(siteFolder, commandLine.exportFrom(), commandLine.exportTo());

    // A display that is named but does not answer is found only here.
    auto displayGuard = std::make_unique<DisplayCheck::Guard>();
    QApplication app(argc, argv);
    displayGuard.reset();
    // Desktops link the window to its launcher (and its icon) by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.Duvidar"));
    ProgramWindow::prepare(&app);
    // A logout or kill ends the program as closing its window does. Caught from
    // here on; delivered once the event loop runs, when the window exists.
    TerminationSignal termination;

    // A second copy on the same folder would rewrite the same web.ini: show
    // the running one instead.
    SingleInstance instance(siteFolder);
    switch (instance.start()) {
    case SingleInstance::Role::HandedOver:
        return 0;
    case SingleInstance::Role::Failed:
        print(
            stderr,
            QStringLiteral("duvidar: %1 已由另一个 Duvidar 使用，但它没有应答\n").arg(siteFolder));
        return 1;
    case SingleInstance::Role::Primary:
        break;
    }

    ProgramWindow program(siteFolder, programFolder, &instance, &termination,
                          commandLine.metrics());
    program.window()->show();
    return app.exec();
}
