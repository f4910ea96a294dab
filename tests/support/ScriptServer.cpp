/*
 * Starts a Python script as a child process and turns its standard output into a port number and a
 * list of JSON objects. start() blocks until the port line has come; after that readLines() runs
 * from the process's signal, so new objects appear while the event loop turns.
 */
#include "support/ScriptServer.h"

#include <QDeadlineTimer>
#include <QJsonDocument>

ScriptServer::ScriptServer(const QString& script, const QStringList& arguments)
    : m_script(QStringLiteral(DUVIDAR_TEST_SUPPORT) + u'/' + script), m_arguments(arguments)
{
}

ScriptServer::~ScriptServer()
{
    // Waits after the kill so that the process has ended before its QProcess goes away.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString ScriptServer::certificate()
{
    return QStringLiteral(DUVIDAR_TEST_DATA "/selfsigned.pem");
}

QString ScriptServer::key()
{
    return QStringLiteral(DUVIDAR_TEST_DATA "/selfsigned.key");
}

bool ScriptServer::start()
{
    // Debian's interpreter, with Debian's packages, whatever PATH says.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("PYTHONPATH"));
    env.remove(QStringLiteral("PYTHONHOME"));
    env.insert(QStringLiteral("PYTHONIOENCODING"), QStringLiteral("utf-8"));
    m_process.setProcessEnvironment(env);
    // Standard output carries the lines to parse, so error output is passed on to the test's own.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { readLines(); });
    m_process.start(QStringLiteral("/usr/bin/python3"), QStringList{m_script} + m_arguments);
    if (!m_process.waitForStarted(10000)) {
        m_error = m_process.errorString();
        return false;
    }
    const QDeadlineTimer deadline(20000);
    while (m_port == 0 && !deadline.hasExpired()) {
        // Each wait gets what is left of the 20 seconds, so a script that prints other lines first
        // cannot stretch the total.
        if (!m_process.waitForReadyRead(int(deadline.remainingTime()))) {
            m_error = QStringLiteral("the server did not start");
            return false;
        }
        // The signal may have read the data already; a second call then finds nothing new and does
        // no harm.
        readLines();
    }
    return m_port != 0;
}

void ScriptServer::readLines()
{
    // Output can break off inside a line: "PORT 80" stays in the buffer until "25" and the line
    // end arrive, and then gives 8025.
    m_buffer += m_process.readAllStandardOutput();
    qsizetype end;
    while ((end = m_buffer.indexOf('\n')) >= 0) {
        const QByteArray line = m_buffer.left(end).trimmed();
        m_buffer.remove(0, end + 1);
        if (line.startsWith("PORT ")) {
            m_port = quint16(line.mid(5).toUInt());
            continue;
        }
        const QJsonObject json = QJsonDocument::fromJson(line).object();
        // Lines that are not a JSON object parse to an empty one and are dropped.
        if (!json.isEmpty())
            m_received.append(json);
    }
}

QList<QJsonObject> ScriptServer::receivedWith(const QString& key) const
{
    QList<QJsonObject> list;
    for (const QJsonObject& json : m_received)
        if (json.contains(key))
            list.append(json);
    return list;
}
