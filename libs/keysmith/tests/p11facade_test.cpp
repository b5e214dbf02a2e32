// The facade and module loading against a Cryptoki module of our own, for what SoftHSM
// cannot be made to do. One process: the module is loaded once, in the first test.
#include "KeysmithTest.h"
#include "stationtest/LogCapture.h"

#include "keysmith/CByteArray.h"
#include "keysmith/CP11Facade.h"
#include "keysmith/CPkcs11Helper.h"
#include "keysmith/CPkcs11Key.h"

#include "stationtest/ScratchRoot.h"

#include <QDir>
#include <QDateTime>
#include <QFile>

#include <gtest/gtest.h>

#include <dlfcn.h>

using namespace keysmith;
using stationtest::LogCapture;

namespace {

const char kFake[] = KEYSMITH_FAKE_CRYPTOKI;

template <typename F>
F fakeProbe(const char* name)
{
    void* handle = dlopen(kFake, RTLD_NOW | RTLD_NOLOAD);
    return handle ? reinterpret_cast<F>(dlsym(handle, name)) : nullptr;
}

int fakeInt(const char* name)
{
    auto f = fakeProbe<int (*)()>(name);
    return f ? f() : -1;
}

unsigned long fakeULong(const char* name)
{
    auto f = fakeProbe<unsigned long (*)()>(name);
    return f ? f() : ~0UL;
}

void fakeReset()
{
    if (auto f = fakeProbe<void (*)()>("FakeP11_Reset"))
        f();
}

// Sets an environment variable of the fake for the scope.
class FakeEnv
{
public:
    FakeEnv(const char* name, const char* value) : m_name(name) { qputenv(name, value); }
    ~FakeEnv() { qunsetenv(m_name); }

private:
    const char* m_name;
};

CK_FUNCTION_LIST* module()
{
    return LoadPkcs11Module(nullptr);
}

TEST(KeysmithP11Facade, A_LoadingTheModule)
{
    stationtest::ScratchRoot root(false);
    LogCapture log;

    // Empty match bytes never touch the module.
    EXPECT_FALSE(CPkcs11Helper::DeleteObjects(QByteArray(), true));
    EXPECT_TRUE(log.lines().isEmpty());

    EXPECT_EQ(LoadPkcs11Module(nullptr), nullptr);

    EXPECT_EQ(LoadPkcs11Module("/no/such/module.so"), nullptr);
    EXPECT_TRUE(log.contains(QStringLiteral("[Pkcs11Helper] Loading module /no/such/module.so")));
    EXPECT_TRUE(log.contains(QStringLiteral("[Pkcs11Helper] No such module file \"/no/such/module.so\"")));

    EXPECT_EQ(LoadPkcs11Module("missing-module.so"), nullptr);
    EXPECT_TRUE(log.contains(QStringLiteral("[Pkcs11Helper] No such module file \"missing-module.so\" in ")));

    const QString text = root.path() + QStringLiteral("/text.so");
    {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a shared object");
    }
    EXPECT_EQ(LoadPkcs11Module(text.toLocal8Bit().constData()), nullptr);
    EXPECT_TRUE(log.contains(QStringLiteral("[Pkcs11Helper] Cannot load module \"%1\", ").arg(text)));

    EXPECT_EQ(LoadPkcs11Module(KEYSMITH_NOT_A_MODULE), nullptr);
    EXPECT_TRUE(log.contains(QStringLiteral("[Pkcs11Helper] Cannot find C_GetFunctionList in module %1. This is not a "
                                            "PKCS#11 module.")
                                 .arg(QStringLiteral(KEYSMITH_NOT_A_MODULE))));

    {
        FakeEnv fail("FAKE_P11_INIT_RV", "5");
        EXPECT_EQ(LoadPkcs11Module(kFake), nullptr);
        EXPECT_TRUE(log.contains(QStringLiteral("[Pkcs11Helper] Failed to initialize Cryptoki library, 5 GENERAL_ERROR")));
        // A failed initialisation is not cached as a usable module.
        EXPECT_EQ(LoadPkcs11Module(nullptr), nullptr);
    }
    CK_FUNCTION_LIST* list = LoadPkcs11Module(kFake);
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(log.contains(QStringLiteral("[Pkcs11Helper] Cryptoki library initialized")));
    EXPECT_EQ(fakeInt("FakeP11_InitCalls"), 2);
    EXPECT_EQ(fakeULong("FakeP11_InitFlags") & CKF_OS_LOCKING_OK, CKF_OS_LOCKING_OK);

    // Later loads return the cached list, whatever the path.
    EXPECT_EQ(LoadPkcs11Module("/no/such/module.so"), list);
    EXPECT_EQ(LoadPkcs11Module(nullptr), list);
    EXPECT_EQ(fakeInt("FakeP11_InitCalls"), 2);
}

TEST(KeysmithP11Facade, ReturnCodeNames)
{
    const struct
    {
        CK_RV rv;
        const char* name;
    } cases[] = {
        {0, "OK"},
        {0x1, "CANCEL"},
        {0x2, "HOST_MEMORY"},
        {0x4, "unknown PKCS11 error"},
        {0xA0, "PIN_INCORRECT"},
        {0xE1, "TOKEN_NOT_RECOGNIZED"},
        {0x191, "CRYPTOKI_ALREADY_INITIALIZED"},
        {0x1A1, "MUTEX_NOT_LOCKED"},
        {0x1B0, "unknown PKCS11 error"},
        {0x200, "unknown PKCS11 error"},
        {0x80000000UL, "VENDOR_DEFINED"},
        {0x80000001UL, "unknown PKCS11 error"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(CKR2Str(c.rv), c.name) << std::hex << c.rv;
}

TEST(KeysmithP11Facade, FindSlotIdReportsTheModulesSlotId)
{
    ASSERT_NE(module(), nullptr);
    CP11Facade facade(*module());
    LogCapture log;
    CK_SLOT_ID slot = 0;
    // Slot 5 holds a "keysmith" token that is not initialised.
    ASSERT_TRUE(facade.FindSlotId(slot, "keysmith"));
    EXPECT_EQ(slot, 9u);
    EXPECT_FALSE(facade.FindSlotId(slot, "KEYSMITH"));
    EXPECT_FALSE(facade.FindSlotId(slot, nullptr));
    {
        FakeEnv unrecognized("FAKE_P11_SLOT5", "unrecognized");
        slot = 0;
        EXPECT_TRUE(facade.FindSlotId(slot, "keysmith"));
        EXPECT_EQ(slot, 9u);
        EXPECT_TRUE(log.contains(QStringLiteral("[Pkcs11Helper] Token in slot 5 not recognized")));
    }
    {
        FakeEnv none("FAKE_P11_SLOTS", "none");
        QList<CSlotInfo> slotList;
        slotList.append(CSlotInfo());
        EXPECT_TRUE(facade.Enumerate(slotList, false));
        EXPECT_TRUE(slotList.isEmpty());
        EXPECT_FALSE(facade.FindSlotId(slot, "keysmith"));
    }
    {
        // The count is read, filling the list fails.
        FakeEnv fillFails("FAKE_P11_SLOTS", "fill-fails");
        QList<CSlotInfo> slotList;
        EXPECT_FALSE(facade.Enumerate(slotList, false));
        EXPECT_TRUE(slotList.isEmpty());
        EXPECT_FALSE(facade.FindSlotId(slot, "keysmith"));
        EXPECT_TRUE(log.contains(
            QStringLiteral("[Pkcs11Helper] Failed to get slots. C_GetSlotList failed with 48 DEVICE_ERROR")));
    }
}

TEST(KeysmithP11Facade, EnumerateAndDumpSlots)
{
    CP11Facade facade(*module());
    const struct
    {
        const char* slot5;
        const char* line;
    } cases[] = {
        {"", "Slot 5: UNINITIALIZED, fake slot 5, manufacturer fake maker"},
        {"unrecognized", "Slot 5: INVALID TOKEN, fake slot 5, manufacturer fake maker"},
        {"empty", "Slot 5: EMPTY, fake slot 5, manufacturer fake maker"},
    };
    for (const auto& c : cases) {
        FakeEnv mode("FAKE_P11_SLOT5", c.slot5);
        QList<CSlotInfo> slotList;
        ASSERT_TRUE(facade.Enumerate(slotList, false));
        ASSERT_EQ(slotList.size(), 2);
        EXPECT_EQ(slotList[0].slotId, 5u);
        EXPECT_EQ(slotList[1].slotId, 9u);
        EXPECT_TRUE(slotList[1].hasTokenInfo);
        LogCapture log;
        dumpSlots(slotList);
        EXPECT_TRUE(log.lines().contains(QString::fromLatin1(c.line))) << log.lines().join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(log.lines().contains(QStringLiteral("Slot 9, fake slot 9, manufacturer fake maker")));
        EXPECT_TRUE(log.lines().contains(QStringLiteral("   Token keysmith flags 0x0000040D, model fake model, "
                                                        "manufacturer fake maker")));
    }
    QList<CMechanismInfo> mechanisms;
    ASSERT_TRUE(facade.EnumerateMechanisms(9, mechanisms));
    // The mechanism whose information cannot be read is skipped.
    ASSERT_EQ(mechanisms.size(), 1);
    EXPECT_EQ(mechanisms[0].type, CKM_EC_KEY_PAIR_GEN);
    EXPECT_EQ(mechanisms[0].maxKeySize, 521u);
}

TEST(KeysmithP11Facade, OperationsNeedASession)
{
    CP11Facade facade(*module());
    LogCapture log;
    unsigned char buffer[4];
    QByteArray out("kept");
    QList<CObjectDescr> objects;
    CK_OBJECT_HANDLE pub = 0, priv = 0;
    EXPECT_FALSE(facade.LoginUser("123456"));
    EXPECT_FALSE(facade.GenerateRandom(nullptr, 4));
    EXPECT_FALSE(facade.GenerateRandom(buffer, 4));
    EXPECT_FALSE(facade.DestroyObject(1));
    EXPECT_NE(facade.ReadObjectAttribute(1, CKA_ID, out), CK_RV(CKR_OK));
    EXPECT_EQ(out, QByteArray("kept"));
    EXPECT_FALSE(facade.EnumerateObjects(objects));
    EXPECT_FALSE(facade.GenerateECKeypair(pub, priv, "l", "i"));
    for (const char* line : {"[Pkcs11Helper] Login user rejected. Invalid session",
                             "[Pkcs11Helper] GenerateRandom null pointer",
                             "[Pkcs11Helper] GenerateRandom rejected. Invalid session",
                             "[Pkcs11Helper] DestroyObject rejected. Invalid session",
                             "[Pkcs11Helper] ReadObjectAttribute rejected. Invalid session",
                             "[Pkcs11Helper] EnumerateObjects rejected. Invalid session",
                             "[Pkcs11Helper] GenerateECKeypair rejected. Invalid session"})
        EXPECT_TRUE(log.lines().contains(QString::fromLatin1(line))) << line;
}

TEST(KeysmithP11Facade, SessionsAndLogin)
{
    CP11Facade facade(*module());
    ASSERT_TRUE(facade.OpenSession(9, false));
    EXPECT_EQ(fakeULong("FakeP11_LastSessionFlags"), 4u);
    ASSERT_TRUE(facade.OpenSession(9, true));
    EXPECT_EQ(fakeULong("FakeP11_LastSessionFlags"), 6u);
    // The first session was closed before the second was opened.
    EXPECT_EQ(fakeInt("FakeP11_OpenSessions"), 1);
    EXPECT_TRUE(facade.LoginUser("abc123"));
    EXPECT_TRUE(facade.LoginUser("abc123"));
    EXPECT_FALSE(facade.LoginUser(nullptr));
    unsigned char buffer[1];
    EXPECT_TRUE(facade.GenerateRandom(buffer, 0));
    facade.CloseAllSessionsOnSlot(9);
    EXPECT_FALSE(facade.HasSession());
    EXPECT_EQ(fakeInt("FakeP11_OpenSessions"), 0);

    FakeEnv pin("FAKE_P11_PIN", "right1");
    ASSERT_TRUE(facade.OpenSession(9, false));
    LogCapture log;
    EXPECT_FALSE(facade.LoginUser("wrong1"));
    EXPECT_TRUE(log.contains(QStringLiteral("[Pkcs11Helper] C_Login user failed with 160 PIN_INCORRECT")));
    facade.CloseSession();
    EXPECT_EQ(fakeInt("FakeP11_OpenSessions"), 0);
}

TEST(KeysmithP11Facade, EnumerateObjectsInBatchesOfTen)
{
    fakeReset();
    CP11Facade facade(*module());
    ASSERT_TRUE(facade.OpenSession(9, false));
    QList<CObjectDescr> objects;
    ASSERT_TRUE(facade.EnumerateObjects(objects));
    ASSERT_EQ(objects.size(), 23);
    EXPECT_EQ(fakeInt("FakeP11_FindCalls"), 4);
    EXPECT_EQ(fakeULong("FakeP11_MaxFindCount"), 10u);
    EXPECT_EQ(objects[0].objectClass, CK_OBJECT_CLASS(CKO_PRIVATE_KEY));
    EXPECT_EQ(objects[0].id, QByteArray(50, '\xAA'));
    EXPECT_EQ(objects[4].label, QByteArray("obj5"));
    // A zero-length label and an id longer than 0xFFFFFF bytes are left unread.
    EXPECT_TRUE(objects[22].label.isEmpty());
    EXPECT_TRUE(objects[22].id.isEmpty());

    QByteArray out("kept");
    EXPECT_EQ(facade.ReadObjectAttribute(objects[22].handle, CKA_LABEL, out), CK_RV(CKR_OK));
    EXPECT_EQ(out, QByteArray("kept"));
    EXPECT_EQ(facade.ReadObjectAttribute(objects[22].handle, CKA_ID, out), CK_RV(CKR_OK));
    EXPECT_EQ(out, QByteArray("kept"));
    EXPECT_EQ(facade.ReadObjectAttribute(objects[22].handle, CKA_VALUE, out), CK_RV(CKR_ATTRIBUTE_TYPE_INVALID));
    EXPECT_EQ(out, QByteArray("kept"));

    FakeEnv fail("FAKE_P11_FIND_FAIL", "1");
    LogCapture log;
    QList<CObjectDescr> partial;
    EXPECT_FALSE(facade.EnumerateObjects(partial));
    EXPECT_EQ(partial.size(), 10);
    EXPECT_TRUE(log.contains(QStringLiteral("[Pkcs11Helper] C_FindObjects failed with 48 DEVICE_ERROR")));
}

class KeysmithP11Helper : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fakeReset();
        ASSERT_TRUE(keysmithtest::writePinFile("abc123"));
    }
    // A generation that must leave both outputs empty and the token as it was.
    static void generateExpectingNoKey(int objectCount)
    {
        CByteArray json;
        CByteArray pem;
        CPkcs11Helper::GenerateKeypair(json, &pem, nullptr);
        EXPECT_TRUE(json.IsEmpty());
        EXPECT_TRUE(pem.IsEmpty());
        EXPECT_EQ(fakeInt("FakeP11_ObjectCount"), objectCount);
    }
    stationtest::ScratchRoot root;
};

TEST_F(KeysmithP11Helper, GenerateKeypairUsesBothTemplatesExactly)
{
    CByteArray json;
    CPkcs11Helper::GenerateKeypair(json, nullptr, nullptr);
    ASSERT_FALSE(json.IsEmpty());
    CPkcs11Key key;
    ASSERT_TRUE(CPkcs11Key::LoadFromJSON(json, key));
    EXPECT_EQ(key.slot, 9u);
    EXPECT_EQ(key.id.size(), 50);
    EXPECT_EQ(key.label, "gp" + key.id.toHex());
    EXPECT_EQ(fakeULong("FakeP11_LastSessionFlags"), 6u);

    const QByteArray label = key.label.toHex();
    const QByteArray id = key.id.toHex();
    const QByteArray expected = "pub:0=2,1=1,10a=1,10c=1,180=06082a8648ce3d030107,100=3,3=" + label + ",102=" + id
        + ",2=0|priv:0=3,1=1,2=1,103=1,108=1,10c=1,100=3,3=" + label + ",102=" + id + ",202=0,164=1";
    EXPECT_EQ(QByteArray(fakeProbe<const char* (*)()>("FakeP11_Templates")()), expected);
}

TEST_F(KeysmithP11Helper, StrictModuleGetsExtractableFalseInstead)
{
    FakeEnv strict("FAKE_P11_STRICT", "1");
    LogCapture log;
    CByteArray json;
    CPkcs11Helper::GenerateKeypair(json, nullptr, nullptr);
    CPkcs11Key key;
    ASSERT_TRUE(CPkcs11Key::LoadFromJSON(json, key));
    const QByteArray templates(fakeProbe<const char* (*)()>("FakeP11_Templates")());
    EXPECT_TRUE(templates.endsWith(",202=0,162=0")) << templates.constData();
    EXPECT_EQ(fakeInt("FakeP11_ObjectCount"), 25);
    EXPECT_TRUE(log.contains(QStringLiteral("[Pkcs11Helper] Successfully generated key pair")));
}

TEST_F(KeysmithP11Helper, GenerateKeypairDrawsAgainWhenTheIdIsTaken)
{
    FakeEnv collide("FAKE_P11_RANDOM", "collide:3");
    LogCapture log;
    CByteArray json;
    CPkcs11Helper::GenerateKeypair(json, nullptr, "ocpp");
    CPkcs11Key key;
    ASSERT_TRUE(CPkcs11Key::LoadFromJSON(json, key));
    EXPECT_EQ(fakeInt("FakeP11_RandomCalls"), 4);
    EXPECT_NE(key.id, QByteArray(50, '\xAA'));
    EXPECT_EQ(key.label, "ocpp" + key.id.toHex());
    EXPECT_FALSE(log.contains(QStringLiteral("POTENTIAL PROBLEM")));
}

TEST_F(KeysmithP11Helper, GenerateKeypairFallsBackToTheTime)
{
    for (const char* mode : {"collide:10", "fail"}) {
        FakeEnv random("FAKE_P11_RANDOM", mode);
        fakeReset();
        LogCapture log;
        const QDateTime before = QDateTime::currentDateTimeUtc();
        CByteArray json;
        CPkcs11Helper::GenerateKeypair(json, nullptr, nullptr);
        CPkcs11Key key;
        ASSERT_TRUE(CPkcs11Key::LoadFromJSON(json, key)) << mode;
        const QDateTime stamp = QDateTime::fromString(QString::fromUtf8(key.id), Qt::ISODateWithMs);
        EXPECT_TRUE(stamp.isValid()) << key.id.constData();
        EXPECT_GE(stamp, before.addMSecs(-1));
        EXPECT_EQ(key.id.size(), 24);
        EXPECT_EQ(log.count(QStringLiteral("[Pkcs11Helper] POTENTIAL PROBLEM - The TRNG didn't succeed to generate a "
                                           "random ID for the new key")),
                  1);
    }
}

// The token already holds every time text of the coming seconds: each fallback id collides, and
// the helper gives up without a key rather than looping or ending the process.
TEST_F(KeysmithP11Helper, GenerateKeypairGivesUpWhenEveryFallbackIdIsTaken)
{
    FakeEnv random("FAKE_P11_RANDOM", "fail");
    auto addObject = fakeProbe<void (*)(CK_OBJECT_CLASS, const char*, const char*)>("FakeP11_AddObject");
    ASSERT_NE(addObject, nullptr);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int ms = -100; ms < 5000; ++ms)
        addObject(CKO_DATA, now.addMSecs(ms).toString(Qt::ISODateWithMs).toUtf8().constData(), "time");
    const int before = fakeInt("FakeP11_ObjectCount");

    LogCapture log;
    generateExpectingNoKey(before);
    EXPECT_STREQ(fakeProbe<const char* (*)()>("FakeP11_Templates")(), "");
    EXPECT_EQ(log.count(QStringLiteral("[Pkcs11Helper] POTENTIAL PROBLEM - The TRNG didn't succeed to generate a "
                                       "random ID for the new key")),
              10);
    EXPECT_EQ(log.count(QStringLiteral("[Pkcs11Helper] FATAL ERROR - All attempts to generate a random ID failed. "
                                       "Seach for a random ID will probably continue forever.")),
              1);
}

TEST_F(KeysmithP11Helper, NoTokenLabelledKeysmithLeavesEverythingAlone)
{
    FakeEnv label("FAKE_P11_LABEL", "other");
    LogCapture log;
    generateExpectingNoKey(23);
    EXPECT_TRUE(log.contains(QStringLiteral("[Pkcs11Helper] Cannot find token \"keysmith\". The device is not "
                                            "pre-initialized for use with the keysmith library.")));
    QList<CPkcs11Key> keys;
    EXPECT_FALSE(CPkcs11Helper::GetAllKeyObjects(keys));
    EXPECT_FALSE(CPkcs11Helper::DeleteObjects("taken", false));
    EXPECT_EQ(fakeInt("FakeP11_ObjectCount"), 23);
}

TEST_F(KeysmithP11Helper, DeleteObjectsByIdOrLabel)
{
    LogCapture log;
    EXPECT_TRUE(CPkcs11Helper::DeleteObjects(QByteArray(50, '\xAA'), true));
    EXPECT_EQ(fakeInt("FakeP11_ObjectCount"), 21);
    EXPECT_TRUE(log.contains(QStringLiteral("[Pkcs11Helper] Destroyed private key object taken")));
    EXPECT_TRUE(log.contains(QStringLiteral("[Pkcs11Helper] Destroyed public key object taken")));
    EXPECT_TRUE(log.contains(QStringLiteral("[Pkcs11Helper] 2 objects destroyed on token in slot 9")));
    EXPECT_TRUE(CPkcs11Helper::DeleteObjects("obj4", false));
    EXPECT_TRUE(log.contains(QStringLiteral("[Pkcs11Helper] Destroyed data object obj4")));
    EXPECT_FALSE(CPkcs11Helper::DeleteObjects("obj4", false));
    EXPECT_TRUE(log.contains(QStringLiteral("[Pkcs11Helper] 0 objects destroyed on token in slot 9")));

    QList<CPkcs11Key> keys;
    ASSERT_TRUE(CPkcs11Helper::GetAllKeyObjects(keys));
    EXPECT_EQ(keys.size(), 20);
    EXPECT_EQ(keys[0].slot, 9u);
    EXPECT_EQ(keys[0].objectclass, 0u);
    EXPECT_EQ(keys.last().objectclass, 1u);
}

TEST_F(KeysmithP11Helper, WrongPinChangesNothing)
{
    FakeEnv pin("FAKE_P11_PIN", "zzz999");
    LogCapture log;
    CByteArray json;
    CPkcs11Helper::GenerateKeypair(json, nullptr, nullptr);
    EXPECT_TRUE(json.IsEmpty());
    EXPECT_FALSE(CPkcs11Helper::DeleteObjects("taken", false));
    EXPECT_EQ(fakeInt("FakeP11_ObjectCount"), 23);
    EXPECT_EQ(log.count(QStringLiteral("[Pkcs11Helper] C_Login user failed with 160 PIN_INCORRECT")), 2);
}

} // namespace
