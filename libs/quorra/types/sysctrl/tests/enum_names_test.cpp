/*
 * Checks the names and the scopes that Qt's meta-object system reports for four enums of the
 * system controller types. The names are looked up by number, so a renamed, moved or added
 * enumerator shows up as a failure here.
 */
#include "types/sysctrl/CCemStartInformation.h"
#include "types/sysctrl/DownloadSource.h"
#include "types/sysctrl/FactoryResetMethod.h"
#include "types/sysctrl/RelayPhaseSwitchMode.h"

#include "TestSupport.h"

#include <QMetaEnum>

#include <gtest/gtest.h>

namespace {

// valueToKey gives a null pointer for a number without an enumerator, and fromLatin1 turns that
// into a null text, which equals QString().
template <typename E>
QString nameOf(int value)
{
    return QString::fromLatin1(QMetaEnum::fromType<E>().valueToKey(value));
}

// The names must be listed in value order from 0 without gaps. The lookups at the list's size and
// at -1 show that no enumerator follows directly on either side: with five names, 0 to 4 must
// match and 5 must have none.
template <typename E>
void expectNames(const QStringList& names)
{
    for (int value = 0; value < names.size(); ++value)
        EXPECT_EQ(nameOf<E>(value), names[value]) << value;
    EXPECT_EQ(nameOf<E>(names.size()), QString());
    EXPECT_EQ(nameOf<E>(-1), QString());
}

TEST(QuorraSysCtrlEnumNames, EveryValueHasItsNameAndUnknownValuesNone)
{
    expectNames<sysCtrl::eFactoryResetMethod>({"noFactoryReset", "factoryResetByWeb", "factoryResetByUds",
                                               "factoryResetByRotarySwitch", "factoryResetByInstaller",
                                               "factoryResetIsFinished", "__MAX_FACTORY_RESET_METHODS"});
    expectNames<sysCtrl::data::relay::RelayPhaseSwitchMode>({"__NO_MODE", "manual", "automatic", "__MAX_PHASE_SWITCH_MODES"});
    expectNames<sysCtrl::update::data::DownloadSource>({"NoSource", "LocalUpdate", "OCPP", "OTAServer", "__MAX_DOWNLOAD_SOURCES"});
    expectNames<sysCtrl::data::CemStartInformationErrorCode>(
        {"NoError", "CountryMissing", "DeviceIdMissing", "MaxAsyLimitMissing", "OtherError"});
    EXPECT_EQ(nameOf<sysCtrl::data::relay::RelayPhaseSwitchMode>(7), QString());
}

TEST(QuorraSysCtrlEnumNames, EnumsBelongToTheMetaObjectOfTheirNamespace)
{
    EXPECT_STREQ(QMetaEnum::fromType<sysCtrl::eFactoryResetMethod>().scope(), "sysCtrl");
    EXPECT_STREQ(QMetaEnum::fromType<sysCtrl::data::relay::RelayPhaseSwitchMode>().scope(), "sysCtrl::data::relay");
    EXPECT_STREQ(QMetaEnum::fromType<sysCtrl::update::data::DownloadSource>().scope(), "sysCtrl::update::data");
    EXPECT_STREQ(QMetaEnum::fromType<sysCtrl::data::CemStartInformationErrorCode>().scope(), "sysCtrl::data");
    // Only an enum class counts as scoped, so its enumerators need the enum's name in front,
    // unlike those of the plain enum below.
    EXPECT_TRUE(QMetaEnum::fromType<sysCtrl::data::relay::RelayPhaseSwitchMode>().isScoped());
    EXPECT_FALSE(QMetaEnum::fromType<sysCtrl::eFactoryResetMethod>().isScoped());
}

} // namespace
