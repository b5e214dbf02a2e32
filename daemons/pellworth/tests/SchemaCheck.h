#pragma once
// Documents the daemon served, checked by ajv against the REST models' JSON Schemas: lines of
// ["<schema name>", <document>]; one failure names every refused document.

#include <stationtest/Wait.h>

#include <QByteArray>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

inline void expectSchemasHold(const QByteArray& lines)
{
    QProcess node;
    node.start(QStringLiteral("node"), {QStringLiteral(PELLWORTH_TESTS_DIR "/served_schemas.js"),
                                        QStringLiteral(PELLWORTH_SCHEMAS_DIR)});
    node.write(lines);
    node.closeWriteChannel();
    ASSERT_TRUE(stationtest::waitFor([&] { return node.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(node.exitCode(), 0) << node.readAllStandardOutput().constData() << node.readAllStandardError().constData();
}
