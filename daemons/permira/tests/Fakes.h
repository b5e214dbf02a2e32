/*
 * Lets tests run the authorization code without D-Bus or a database and look at what it did.
 * MemoryVault keeps typed values in a map that a test may fill or read directly, while
 * RecordingCoreBus counts requests and collects LED events without acting on them. Neither emits
 * anything back, so a test plays the outside world by calling the core and the modules itself.
 */
#pragma once
// In-process doubles of what the core and the modules reach outside: a persistency store in
// memory that can be made to fail, and the core's bus with the LED events it was asked for.

#include "IAuthCoreBus.h"

#include "vaultclient/iVaultClient.h"

#include <QMap>
#include <QStringList>
#include <QVariant>

#include <vector>

class MemoryVault : public PersClient::iVaultClient
{
public:
    // A test that fills this directly must use the type the code reads, int for an int setting,
    // since reads do not convert.
    QMap<QString, QVariant> values;
    // The flag given with the last successful write of a key; values inserted directly by a test
    // have no entry.
    QMap<QString, PersClient::MetadataSurviveFlagType> survive;
    QStringList writes; // keys in the order written
    // Makes reads behave as if the key were missing: they return false and hand out the default.
    bool failReads = false;
    // Refuses writes and leaves the earlier value in place.
    bool failWrites = false;

    bool isConnected() const override { return true; }
    bool read(const QString& key, QString& value, const QString& defaultValue) override;
    bool read(const QString& key, QByteArray& value, const QByteArray& defaultValue) override;
    bool read(const QString& key, int& value, const int& defaultValue) override;
    bool read(const QString& key, uint& value, const uint& defaultValue) override;
    bool read(const QString& key, qint64& value, const qint64& defaultValue) override;
    bool read(const QString& key, quint64& value, const quint64& defaultValue) override;
    bool storeValue(const QString& key, const QString& value, bool update, bool commit,
                    PersClient::MetadataSurviveFlagType flag) override;
    bool storeValue(const QString& key, const QByteArray& value, bool update, bool commit,
                    PersClient::MetadataSurviveFlagType flag) override;
    bool storeValue(const QString& key, int value, bool update, bool commit, PersClient::MetadataSurviveFlagType flag) override;
    bool storeValue(const QString& key, uint value, bool update, bool commit, PersClient::MetadataSurviveFlagType flag) override;
    bool storeValue(const QString& key, qint64 value, bool update, bool commit,
                    PersClient::MetadataSurviveFlagType flag) override;
    bool storeValue(const QString& key, quint64 value, bool update, bool commit,
                    PersClient::MetadataSurviveFlagType flag) override;
    bool deleteRecord(const QString& key) override;
    bool factoryReset(bool) override;
    bool registerApp(const QString&) override { return true; }

private:
    template <typename T>
    bool readAny(const QString& key, T& value, const T& defaultValue);
    bool store(const QString& key, const QVariant& value, PersClient::MetadataSurviveFlagType flag);
};

class RecordingCoreBus : public chargeAuth::core::IAuthCoreBus
{
public:
    int watchCalls = 0;
    int publishCalls = 0;
    int withdrawCalls = 0;
    // In the order sent and never emptied here, so a test clears it between phases.
    std::vector<uint> leds;

    void watchScc() override { ++watchCalls; }
    // The object is not kept or registered anywhere; just the number of requests can be checked.
    void publish(QObject*) override { ++publishCalls; }
    void withdraw() override { ++withdrawCalls; }
    void sendLedEvent(uint event) override { leds.push_back(event); }
};
