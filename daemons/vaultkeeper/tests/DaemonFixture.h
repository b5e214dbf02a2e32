#pragma once
// VaultKeeper as a child process on the test binary's private bus and scratch root, with a
// client connection of the test's own. Every test starts on an empty persistence directory.

#include "stationtest/DaemonRunner.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantList>

#include <gtest/gtest.h>

#include <memory>

namespace vktest {

extern const QString kService;

class DaemonTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts VaultKeeper and waits for its name; false when it did not come up.
    bool startDaemon();
    // Stops it with the signal (SIGTERM: orderly, SIGKILL: killed) and starts it again.
    bool restartDaemon(int signalNumber);
    int stopDaemon(int signalNumber);

    QDBusConnection bus() const;
    QDBusMessage call(const QString& method, const QVariantList& args, int timeoutMs = 10000) const;
    // The first reply value as int; INT_MIN when the reply is an error.
    int callCode(const QString& method, const QVariantList& args) const;
    quint32 registerApp(const QString& name) const;
    QVariant readProperty(const QString& name) const;
    QDBusMessage writeProperty(const QString& name, const QVariant& value) const;
    QString persistence(const QString& relative = QString()) const;

    std::unique_ptr<stationtest::DaemonRunner> daemon;
};

// Output of busctl against the private bus; empty on failure.
QString busctl(const QStringList& arguments);

} // namespace vktest
