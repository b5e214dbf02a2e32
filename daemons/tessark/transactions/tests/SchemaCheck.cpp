/*
 * Runs a node script as a child process, feeds it one payload on standard input and turns its exit
 * code into text, empty for success. Setup trouble, such as an unset variable or absent ajv
 * package, comes back as text too, so a caller needs only one check.
 */
#include "SchemaCheck.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <nlohmann/json.hpp>

namespace schemacheck {

QString problems(const char* schema, const nlohmann::json& payload)
{
    const QString source = qEnvironmentVariable("STATION_SOURCE_DIR");
    if (source.isEmpty())
        return QStringLiteral("STATION_SOURCE_DIR not set");
    const QString modules = source + QStringLiteral("/platform/npm/node_modules");
    if (!QFileInfo::exists(modules + QStringLiteral("/ajv")))
        return QStringLiteral("npm peers missing: run scripts/deps.sh");
    QProcess node;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NODE_PATH"), modules);
    node.setProcessEnvironment(env);
    node.start(QStringLiteral("node"), {source + QStringLiteral("/daemons/tessark/transactions/tests/schema_check.js"),
                                        QString::fromLatin1(schema)});
    node.write(QByteArray::fromStdString(payload.dump()));
    // End of input tells the script that the payload is complete.
    node.closeWriteChannel();
    if (!node.waitForFinished(20000))
        return QStringLiteral("validator did not finish");
    if (node.exitCode() == 0)
        return QString();
    // The payload follows the findings so that a failed assertion shows what was judged.
    return QString::fromUtf8(node.readAllStandardOutput() + node.readAllStandardError()) + QLatin1Char('\n')
           + QString::fromStdString(payload.dump());
}

} // namespace schemacheck
