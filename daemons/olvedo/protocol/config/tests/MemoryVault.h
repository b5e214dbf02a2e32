/*
 * Answers reads from two maps, one for texts and one for ints, which a test may also fill or
 * inspect directly. Text and int records under the same key do not see each other. The other value
 * types are refused on both reading and storing. The up flag gates connection state, reads and
 * stores, while the maps keep their contents through an outage.
 */
#pragma once
// The persistency service as a map, for the protocol layer's tests; storing can be switched off
// to act as a service that is down.

#include "vaultclient/iVaultClient.h"

#include <QMap>

#include <gtest/gtest.h>

namespace olvedotest {

class MemoryVault : public PersClient::iVaultClient
{
public:
    bool isConnected() const override { return up; }
    bool read(const QString& key, QString& value, const QString& defaultValue) override
    {
        // The default goes out first, so the caller's variable is set even when the read fails.
        value = defaultValue;
        if (!up || !values.contains(key))
            return false;
        value = values.value(key);
        return true;
    }
    bool read(const QString&, QByteArray&, const QByteArray&) override { return false; }
    bool read(const QString& key, int& value, const int& defaultValue) override
    {
        value = defaultValue;
        if (!up || !numbers.contains(key))
            return false;
        value = numbers.value(key);
        return true;
    }
    bool read(const QString&, uint&, const uint&) override { return false; }
    bool read(const QString&, qint64&, const qint64&) override { return false; }
    bool read(const QString&, quint64&, const quint64&) override { return false; }
    bool storeValue(const QString& key, const QString& value, bool update, bool commit,
                    PersClient::MetadataSurviveFlagType survive) override
    {
        // Text stores are expected to ask for update and commit and to leave the survive flag
        // unchanged; anything else fails the running test.
        EXPECT_TRUE(update && commit);
        EXPECT_EQ(survive, PersClient::SurviveFlagUnchanged);
        if (!up)
            return false;
        values.insert(key, value);
        // Counts successful text stores, including those that write the same value again; int
        // stores are not counted.
        ++stores;
        return true;
    }
    bool storeValue(const QString&, const QByteArray&, bool, bool, PersClient::MetadataSurviveFlagType) override { return false; }
    bool storeValue(const QString& key, int value, bool, bool, PersClient::MetadataSurviveFlagType) override
    {
        if (!up)
            return false;
        numbers.insert(key, value);
        return true;
    }
    bool storeValue(const QString&, uint, bool, bool, PersClient::MetadataSurviveFlagType) override { return false; }
    bool storeValue(const QString&, qint64, bool, bool, PersClient::MetadataSurviveFlagType) override { return false; }
    bool storeValue(const QString&, quint64, bool, bool, PersClient::MetadataSurviveFlagType) override { return false; }
    bool deleteRecord(const QString& key) override { return values.remove(key) > 0; }
    bool factoryReset(bool) override { return true; }
    bool registerApp(const QString&) override { return true; }

    QMap<QString, QString> values;
    QMap<QString, int> numbers;
    int stores = 0;
    bool up = true;
};

} // namespace olvedotest
