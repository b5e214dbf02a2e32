#pragma once
// Runs payloads through the official OCPP 1.6 schemas (ajv, as npm ocpp-rpc's strict mode uses
// it) in one node process; each entry is a schema name ("Authorize.req") and its payload.

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>

#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace olvedotest {

inline void expectSchemasTake(const std::vector<std::pair<QString, QJsonObject>>& payloads)
{
    QByteArray lines;
    for (const auto& entry : payloads)
        lines += QJsonDocument(QJsonObject{{"schema", entry.first}, {"payload", entry.second}}).toJson(QJsonDocument::Compact)
            + '\n';
    QProcess node;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString source = qEnvironmentVariable("STATION_SOURCE_DIR");
    env.insert("NODE_PATH", source + "/platform/npm/node_modules");
    node.setProcessEnvironment(env);
    node.start("node", {source + "/daemons/olvedo/protocol/messages/tests/peers/check16.js"});
    ASSERT_TRUE(node.waitForStarted(5000));
    node.write(lines);
    node.closeWriteChannel();
    ASSERT_TRUE(node.waitForFinished(30000));
    const QString output = QString::fromUtf8(node.readAllStandardOutput());
    EXPECT_TRUE(output.contains(QStringLiteral("DONE %1").arg(payloads.size()))) << output.toStdString()
                                                                               << node.readAllStandardError().toStdString();
    EXPECT_FALSE(output.contains("FAIL")) << output.toStdString();
}

} // namespace olvedotest
