#pragma once
// Faultwarden (and VaultKeeper, and the stand-in where a test needs them) as child
// processes on the test binary's private bus and scratch root.

#include "stationtest/DaemonRunner.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantList>

#include <gtest/gtest.h>

#include <memory>

class FaultwardenDaemon : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    bool startFaultwarden(const QStringList& arguments = {});
    int stopFaultwarden(int signalNumber);
    bool startVaultKeeper();
    int stopVaultKeeper();

    QDBusConnection bus() const;
    QDBusMessage call(const QString& method, const QVariantList& args = {}, int timeoutMs = 10000) const;
    QString text(const QString& method, const QVariantList& args = {}) const;
    // Status of GetDTC for the code; -1 without an answer.
    int status(int code) const;
    // Waits until the stored states were read (every code left INIT).
    bool waitRestored(int timeoutMs = 15000) const;
    // A value of Faultwarden's database in VaultKeeper; null QString when it cannot be read.
    QString stored(const QString& key, const QString& application = QStringLiteral("Faultwarden")) const;
    bool store(const QString& key, const QString& value, const QString& application) const;

    std::unique_ptr<stationtest::DaemonRunner> faultwarden;
    std::unique_ptr<stationtest::DaemonRunner> vaultkeeper;
};

// busctl against the private bus; its standard output, empty on failure.
QString busctl(const QStringList& arguments);
