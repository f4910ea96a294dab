#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

// The program's command line. It is read before any window system is opened,
// so that --help, --version and a wrong argument work without a display.
class CommandLine
{
public:
    enum class Action
    {
        Run,          // start the watchdog
        Help,         // print `output` to stdout, exit 0
        Version,      // print `output` to stdout, exit 0
        Error,        // print `output` to stderr, exit kUsageError
        ExportHistory // write the daily uptime of exportFrom()..exportTo() to stdout
    };
    static constexpr int kUsageError = 2;

    // `arguments` includes the program name first, as in argv.
    static CommandLine parse(const QStringList& arguments);

    Action action() const { return m_action; }
    // The folder given with --folder, or empty.
    const QString& folder() const { return m_folder; }
    // The address given with --metrics (checked), or empty.
    const QString& metrics() const { return m_metrics; }
    // The text to print for Help, Version and Error.
    const QString& output() const { return m_output; }
    // The local days of --export-history FROM TO, both included.
    QDate exportFrom() const { return m_exportFrom; }
    QDate exportTo() const { return m_exportTo; }
    int exitCode() const { return m_action == Action::Error ? kUsageError : 0; }

    // Name and version of the program and of the libraries it runs on.
    static QString versionText();

private:
    Action m_action = Action::Run;
    QString m_folder;
    QString m_metrics;
    QString m_output;
    QDate m_exportFrom;
    QDate m_exportTo;
};
