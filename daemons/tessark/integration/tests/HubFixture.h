/*
 * Builds a fresh hub for each test from a setup with fixed identity strings, and appends the id of
 * each sigUpdate to a list during the emit itself, so a test can check the list as soon as a
 * setter returns.
 */
#pragma once
// A hub over a small product setup, and a recorder of its change notices in this thread.

#include "core/CDatabase.h"
#include "setup/CBaseConfiguration.h"

#include <QVector>

#include <gtest/gtest.h>

#include <memory>

class CTestProductSetup : public CProductSetup
{
public:
    CTestProductSetup() : CProductSetup(QPointer<cBranding>()) {}
    std::string GetCpVendor() const override { return "Vendor A"; }
    std::string GetCpSerialNumber() const override { return "SN-0001"; }
    std::string GetCpModel() const override { return "Model W"; }
    std::string GetFirmwareVersion() const override { return "1.2.3"; }
};

class HubFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        hub = std::make_unique<CDatabase>(setup);
        QObject::connect(hub.get(), &CDatabase::sigUpdate, hub.get(),
                         [this](DatabaseId id) { notices.append(id); }, Qt::DirectConnection);
    }

    int count(DatabaseId id) const { return notices.count(id); }

    // Declared before hub, which still reads it after construction, so that it outlives the hub.
    CTestProductSetup setup;
    std::unique_ptr<CDatabase> hub;
    QVector<DatabaseId> notices;
};
