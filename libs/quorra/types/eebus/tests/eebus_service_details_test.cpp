#include "types/eebus/EEBusServiceDetails.h"

#include "TestSupport.h"

#include <QJsonObject>

#include <gtest/gtest.h>

using EEBus::Data::EEBusServiceDetails;
using EEBus::Data::EEBusState;

namespace {

EEBusServiceDetails sample()
{
    EEBusServiceDetails d;
    d.ski = QStringLiteral("a1b2c3");
    d.name = QStringLiteral("HEMS");
    d.brand = QStringLiteral("Brand");
    d.model = QStringLiteral("Model 2");
    d.type = QStringLiteral("EnergyManagementSystem");
    d.serialnumber = QStringLiteral("SN1");
    d.swrev = QStringLiteral("1.2");
    d.hwrev = QStringLiteral("B");
    d.state = EEBusState::Compatible;
    return d;
}

TEST(QuorraEEBusServiceDetails, WrittenAndReadBackEqual)
{
    const QJsonObject json = sample();
    EXPECT_EQ(json.size(), 9);
    EXPECT_EQ(json.value("state"), QJsonValue(4));
    EEBusServiceDetails back;
    ASSERT_TRUE(back.Deserialize(json));
    EXPECT_EQ(QJsonObject(back), json);
}

TEST(QuorraEEBusServiceDetails, StateOutOfRangeKeepsTheOldStateAndSucceeds)
{
    for (const QJsonValue& state : {QJsonValue(9), QJsonValue(-1), QJsonValue(2.5)}) {
        QJsonObject json = sample();
        json.insert("state", state);
        json.insert("name", "new");
        EEBusServiceDetails d;
        d.state = EEBusState::Pairing;
        EXPECT_TRUE(d.Deserialize(json));
        EXPECT_EQ(d.state, EEBusState::Pairing);
        EXPECT_EQ(d.name, QStringLiteral("new"));
    }
}

TEST(QuorraEEBusServiceDetails, AMissingOrMistypedKeyChangesNothing)
{
    const QStringList keys = QJsonObject(sample()).keys();
    for (const QString& key : keys) {
        for (const QJsonValue& bad : {QJsonValue(QJsonValue::Undefined), key == QLatin1String("state") ? QJsonValue("4") : QJsonValue(4)}) {
            EEBusServiceDetails d;
            EXPECT_FALSE(d.Deserialize(quorratest::withKey(sample(), key, bad))) << key.toStdString();
            EXPECT_EQ(QJsonObject(d), QJsonObject(EEBusServiceDetails())) << key.toStdString();
        }
    }
}

TEST(QuorraEEBusServiceDetails, StateTexts)
{
    const char* const texts[] = {"Unknown", "Pairing", "Connecting", "Connected", "Compatible", "Incompatible"};
    const EEBusServiceDetails d;
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(d.StateToString(static_cast<EEBusState>(i)), QString::fromLatin1(texts[i]));
    EXPECT_EQ(d.StateToString(static_cast<EEBusState>(9)), QStringLiteral("Unknown"));
    EXPECT_EQ(d.StateToString(static_cast<EEBusState>(-1)), QStringLiteral("Unknown"));
}

} // namespace
