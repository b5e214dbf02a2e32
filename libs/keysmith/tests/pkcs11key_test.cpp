#include "KeysmithTest.h"
#include "stationtest/LogCapture.h"

#include "keysmith/CByteArray.h"
#include "keysmith/CPkcs11Key.h"

#include "stationtest/ScratchRoot.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using keysmith::CPkcs11Key;
using stationtest::LogCapture;

using keysmithtest::buffer;

namespace {

CPkcs11Key sample()
{
    CPkcs11Key key;
    key.slot = 7;
    key.objectclass = 3;
    key.id = QByteArray::fromHex("01ab");
    key.label = "gp01ab";
    return key;
}

void expectSample(const CPkcs11Key& key)
{
    EXPECT_EQ(key.token, QStringLiteral("keysmith"));
    EXPECT_EQ(key.slot, 7u);
    EXPECT_EQ(key.objectclass, 3u);
    EXPECT_EQ(key.id, QByteArray::fromHex("01ab"));
    EXPECT_EQ(key.label, QByteArray("gp01ab"));
}

TEST(KeysmithPkcs11Key, CompactJsonWithExactlyFiveKeys)
{
    EXPECT_EQ(sample().ToCompactJSON(),
              QByteArray(R"({"id":"01ab","label":"gp01ab","objectclass":3,"slot":7,"token":"keysmith"})"));
    // A default reference writes slot -1 and cannot be read back.
    const QByteArray fresh = CPkcs11Key().ToCompactJSON();
    EXPECT_EQ(fresh, QByteArray(R"({"id":"","label":"","objectclass":0,"slot":-1,"token":"keysmith"})"));
    CPkcs11Key target = sample();
    EXPECT_FALSE(CPkcs11Key::LoadFromJSON(buffer(fresh), target));
    expectSample(target);

    CPkcs11Key zero = sample();
    zero.label = QByteArray("lab\0el", 6);
    EXPECT_TRUE(zero.ToCompactJSON().contains(R"("label":"lab")"));
}

TEST(KeysmithPkcs11Key, RejectedJsonLeavesTheReferenceUnchanged)
{
    const struct
    {
        const char* json;
        const char* line;
    } cases[] = {
        {"", "[Pkcs11Key] Failed to load private key, expected json content"},
        {"-----BEGIN PRIVATE KEY-----", "[Pkcs11Key] Failed to load private key, expected json content"},
        {"[1,2]", "[Pkcs11Key] Failed to load private key, expected json content"},
        {"{}", "[Pkcs11Key] Failed to load private key, invalid format of PKCS11 private key"},
        {R"({"token":"keysmith","slot":1,"objectclass":3,"id":"01"})",
         "[Pkcs11Key] Failed to load private key, invalid format of PKCS11 private key"},
        {R"({"token":"keysmith","slot":"1","objectclass":3,"id":"01","label":"x"})",
         "[Pkcs11Key] Failed to load private key, invalid format of PKCS11 private key"},
        {R"({"token":"keysmith","slot":1,"objectclass":-3,"id":"01","label":"x"})",
         "[Pkcs11Key] Failed to load private key, invalid format of PKCS11 private key"},
        {R"({"token":"keysmith","slot":1.5,"objectclass":3,"id":"01","label":"x"})",
         "[Pkcs11Key] Failed to load private key, invalid format of PKCS11 private key"},
        {R"({"token":7,"slot":1,"objectclass":3,"id":"01","label":"x"})",
         "[Pkcs11Key] Failed to load private key, invalid format of PKCS11 private key"},
        {R"({"token":"keysmith","slot":1,"objectclass":3,"id":1,"label":"x"})",
         "[Pkcs11Key] Failed to load private key, invalid format of PKCS11 private key"},
        {R"({"token":"keysmith","slot":1,"objectclass":3,"id":"01","label":null})",
         "[Pkcs11Key] Failed to load private key, invalid format of PKCS11 private key"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        CPkcs11Key key = sample();
        EXPECT_FALSE(CPkcs11Key::LoadFromJSON(buffer(c.json), key)) << c.json;
        expectSample(key);
        EXPECT_EQ(log.lines(), QStringList{QString::fromLatin1(c.line)}) << c.json;
    }
}

TEST(KeysmithPkcs11Key, IdWithoutHexDigitsIsRejectedAfterTheFieldsWereTaken)
{
    CPkcs11Key key = sample();
    const QJsonObject json =
        QJsonDocument::fromJson(R"({"token":"other","slot":2,"objectclass":2,"id":"xyz","label":"lbl"})").object();
    EXPECT_FALSE(key.SetJSON(json));
    EXPECT_EQ(key.token, QStringLiteral("other"));
    EXPECT_EQ(key.slot, 2u);
    EXPECT_TRUE(key.id.isEmpty());
}

TEST(KeysmithPkcs11Key, ReadsFieldsSkippingNonHexCharacters)
{
    CPkcs11Key key;
    ASSERT_TRUE(CPkcs11Key::LoadFromJSON(
        buffer(R"({"token":"tok en","slot":0,"objectclass":4,"id":"01:AB-cd","label":"K\u00e9y"})"), key));
    EXPECT_EQ(key.token, QStringLiteral("tok en"));
    EXPECT_EQ(key.slot, 0u);
    EXPECT_EQ(key.objectclass, 4u);
    EXPECT_EQ(key.id, QByteArray::fromHex("01abcd"));
    // The label is kept as Latin-1 bytes.
    EXPECT_EQ(key.label, QByteArray("K\xe9y"));
}

TEST(KeysmithPkcs11Key, UriByObjectClass)
{
    stationtest::ScratchRoot root;
    ASSERT_TRUE(keysmithtest::writePinFile("q1w2e3"));
    const struct
    {
        unsigned long objectclass;
        const char* tail;
    } cases[] = {
        {0, ""},
        {1, ";type=cert"},
        {2, ";type=public"},
        {3, ";type=private;pin-value=q1w2e3"},
        {4, ";type=secret-key;pin-value=q1w2e3"},
        {8, ""},
    };
    for (const auto& c : cases) {
        CPkcs11Key key = sample();
        key.objectclass = c.objectclass;
        QByteArray uri("old");
        key.ToURI_RFC7512(uri);
        EXPECT_EQ(uri, QByteArray("pkcs11:token=keysmith;id=%01%ab") + c.tail) << c.objectclass;
    }
    CPkcs11Key key = sample();
    key.token = QStringLiteral("my token~_.-\u00e9");
    key.objectclass = 2;
    QByteArray uri;
    key.ToURI_RFC7512(uri);
    EXPECT_EQ(uri, QByteArray("pkcs11:token=my%20token~_.-%C3%A9;id=%01%ab;type=public"));
}

TEST(KeysmithPkcs11Key, PinIsASixCharacterSetting)
{
    stationtest::ScratchRoot root;
    CPkcs11Key key = sample();
    QByteArray uri;
    key.ToURI_RFC7512(uri);
    EXPECT_TRUE(uri.endsWith(";pin-value="));
    ASSERT_TRUE(keysmithtest::writePinFile("toolongpin"));
    key.ToURI_RFC7512(uri);
    EXPECT_TRUE(uri.endsWith(";pin-value="));
}

} // namespace
