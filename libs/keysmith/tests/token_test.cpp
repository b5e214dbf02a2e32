// Key pairs on a real SoftHSM token, reached through our facade and through the PKCS#11
// engine, and checked from outside with pkcs11-tool and openssl. One token per process.
#include "KeysmithTest.h"
#include "stationtest/LogCapture.h"

#include "keysmith/CByteArray.h"
#include "keysmith/CKeysmith.h"
#include "keysmith/COpenSSLInitializer.h"
#include "keysmith/CP11Facade.h"
#include "keysmith/CPkcs11Helper.h"
#include "keysmith/CPkcs11Key.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <openssl/engine.h>
#include <openssl/evp.h>

#include <memory>

using namespace keysmith;
using stationtest::LogCapture;

using keysmithtest::buffer;
using keysmithtest::text;

namespace {

// The initializer keeps these texts by pointer.
const QByteArray kModule = keysmithtest::softHsmModule().toLocal8Bit();
const QByteArray kEngineSo = keysmithtest::pkcs11EngineSo().toLocal8Bit();

// The tests share one token and one engine set-up, so keys made by one test are still there for
// the next. Checks therefore look for a key's own id or for a minimum count. The wrong-PIN test is
// the exception: it expects a token without keys and so stands before the tests that generate
// some.
class KeysmithToken : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The results of the set-up are only stored here; SetUp turns them into failures for each
        // test. The second token is tried only when the first is usable.
        s_token = new keysmithtest::SoftHsmToken();
        // A second, foreign token in another slot.
        s_foreignReady = s_token->ok() && s_token->addToken(QStringLiteral("foreign"));
        // The capture has to exist before the engine is loaded, and its lines are copied out
        // because it ends with this function.
        LogCapture log;
        s_engineConfigured = COpenSSLInitializer::GetInstance().LoadSetDefaultPkcs11Engine("pkcs11", kModule.constData(),
                                                                                           kEngineSo.constData());
        s_engineLog = log.lines();
    }
    static void TearDownTestSuite()
    {
        delete s_token;
        s_token = nullptr;
    }
    // A fatal failure here makes gtest skip the test body, so the bodies use s_token without a
    // check. s_foreignReady isn't required, because a single block depends on it and tests it
    // itself.
    void SetUp() override
    {
        ASSERT_TRUE(s_token && s_token->ok());
        ASSERT_TRUE(s_engineConfigured);
    }

    QString file(const QString& name) const { return s_token->dir() + QLatin1Char('/') + name; }
    // True only when the file opened and took every byte. The QFile closes on return, which
    // flushes the data before another process reads it.
    bool writeFile(const QString& name, const QByteArray& bytes) const
    {
        QFile f(file(name));
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    }
    // Lists the token from a separate process, independent of the sessions and login state in this
    // one. The login matters: PKCS#11 hides private objects from a session without it.
    QByteArray listObjects() const
    {
        QByteArray output;
        keysmithtest::run(QStringLiteral("pkcs11-tool"),
                          {QStringLiteral("--module"), QString::fromLocal8Bit(kModule), QStringLiteral("--token-label"),
                           QStringLiteral("keysmith"), QStringLiteral("--login"), QStringLiteral("--pin"),
                           QString::fromLatin1(s_token->pin()), QStringLiteral("--list-objects")},
                          &output);
        return output;
    }

    static keysmithtest::SoftHsmToken* s_token;
    static bool s_foreignReady;
    static bool s_engineConfigured;
    static QStringList s_engineLog;
};

keysmithtest::SoftHsmToken* KeysmithToken::s_token = nullptr;
bool KeysmithToken::s_foreignReady = false;
bool KeysmithToken::s_engineConfigured = false;
QStringList KeysmithToken::s_engineLog;

TEST_F(KeysmithToken, PkcsEngineFoundByIdKeepsEveryText)
{
    const COpenSSLInitializer& init = COpenSSLInitializer::GetInstance();
    EXPECT_TRUE(init.HasEngine());
    EXPECT_TRUE(init.IsPKCS11Engine());
    EXPECT_STREQ(init.EngineId(), "pkcs11");
    // Stored although the look-up by id made it unnecessary.
    EXPECT_EQ(init.EngineSoPath(), kEngineSo.constData());
    // EXPECT_EQ on C strings compares addresses, so this holds only while the initializer keeps
    // the very pointer it was given.
    EXPECT_EQ(init.Pkcs11ModulePath(), kModule.constData());
    // Exactly one such line may appear. The pattern is anchored at both ends and has to follow the
    // logged spelling letter for letter.
    EXPECT_TRUE(s_engineLog.filter(QRegularExpression(QStringLiteral("^\\[OpenSSL\\] PKCS#11 engine .+ initialized successfuly$")))
                    .size() == 1)
        << s_engineLog.join(QLatin1Char('\n')).toStdString();
}

// Before any key is loaded: the engine's sessions would keep the token logged in.
TEST_F(KeysmithToken, WrongPinChangesNothing)
{
    // Replacing the PIN file is enough to make the next logins fail, as the PIN isn't passed to
    // any of the calls below.
    ASSERT_TRUE(keysmithtest::writePinFile("wrong0"));
    LogCapture log;
    CByteArray json;
    CByteArray publicPem;
    EXPECT_FALSE(CKeysmith::GenerateECCKeyPairEX(json, &publicPem, nullptr));
    // A failed generation must leave both outputs empty, so a caller can't mistake leftovers for a
    // key.
    EXPECT_TRUE(json.IsEmpty());
    EXPECT_TRUE(publicPem.IsEmpty());
    QList<CPkcs11Key> keys;
    EXPECT_FALSE(CPkcs11Helper::GetAllKeyObjects(keys));
    EXPECT_TRUE(keys.isEmpty());
    // One failure comes from the generation and one from the listing. 160 is the decimal form of
    // CKR_PIN_INCORRECT, 0xA0.
    EXPECT_EQ(log.count(QStringLiteral("[Pkcs11Helper] C_Login user failed with 160 PIN_INCORRECT")), 2);
    // Restores the PIN for listObjects and the later tests. The checks since the wrong PIN was
    // written are EXPECTs, so a failing one doesn't end the test before this line.
    ASSERT_TRUE(keysmithtest::writePinFile(s_token->pin()));
    // The text matches private and public entries alike, so one search rules out both halves of a
    // pair.
    EXPECT_FALSE(listObjects().contains("Key Object"));
}

// Signatures cross the boundary in both directions: openssl signs and our code verifies, then our
// code signs and openssl verifies. A mistake shared by our own signing and verifying would
// otherwise go unnoticed.
TEST_F(KeysmithToken, GeneratedPairIsSeenFromOutsideAndSignsThroughTheEngine)
{
    LogCapture log;
    CByteArray json;
    CByteArray publicPem;
    ASSERT_TRUE(CKeysmith::GenerateECCKeyPairEX(json, &publicPem, nullptr));
    ASSERT_TRUE(text(publicPem).startsWith("-----BEGIN PUBLIC KEY-----"));

    const QJsonObject object = QJsonDocument::fromJson(text(json)).object();
    // QJsonObject returns its keys sorted, so this list is alphabetical whatever order the members
    // were written in.
    EXPECT_EQ(object.keys(), (QStringList{QStringLiteral("id"), QStringLiteral("label"), QStringLiteral("objectclass"),
                                          QStringLiteral("slot"), QStringLiteral("token")}));
    EXPECT_FALSE(text(json).contains(' '));
    CPkcs11Key key;
    ASSERT_TRUE(CPkcs11Key::LoadFromJSON(json, key));
    // 3 is CKO_PRIVATE_KEY: the JSON describes the private half of the pair.
    EXPECT_EQ(key.objectclass, 3u);
    EXPECT_EQ(key.token, QStringLiteral("keysmith"));
    // 50 bytes give 100 hex digits, so the label checked below has 102 characters with its "gp"
    // prefix.
    EXPECT_EQ(key.id.size(), 50);
    const QByteArray hexId = key.id.toHex();
    EXPECT_EQ(key.label, "gp" + hexId);

    const QByteArray objects = listObjects();
    EXPECT_TRUE(objects.contains("Private Key Object; EC")) << objects.constData();
    EXPECT_TRUE(objects.contains("Public Key Object; EC")) << objects.constData();
    // Two hits each, because the private and the public object carry the same label and the same
    // id. The run of spaces is part of the tool's column layout.
    EXPECT_EQ(objects.count("label:      gp" + hexId), 2) << objects.constData();
    EXPECT_EQ(objects.count("ID:         " + hexId), 2) << objects.constData();

    // Sign with the URI from outside; our verification accepts it with the exported key.
    QByteArray uri;
    key.ToURI_RFC7512(uri);
    const QByteArray data(1024, 'd');
    QByteArray digest;
    // pkeyutl signs its input as it stands, so it gets the 32-byte SHA-256 digest. VerifySignature
    // below is given the full 1024 bytes instead.
    ASSERT_TRUE(CKeysmith::Hash("SHA256", data, digest));
    ASSERT_TRUE(writeFile(QStringLiteral("digest.bin"), digest));
    QByteArray output;
    ASSERT_EQ(keysmithtest::run(QStringLiteral("openssl"),
                                {QStringLiteral("pkeyutl"), QStringLiteral("-engine"), QStringLiteral("pkcs11"),
                                 QStringLiteral("-keyform"), QStringLiteral("engine"), QStringLiteral("-inkey"),
                                 QString::fromLatin1(uri), QStringLiteral("-sign"), QStringLiteral("-in"),
                                 file(QStringLiteral("digest.bin")), QStringLiteral("-out"),
                                 file(QStringLiteral("sig.bin"))},
                                &output, {keysmithtest::engineConfigEnv(s_token->dir())}),
              0)
        << output.constData();
    QFile sigFile(file(QStringLiteral("sig.bin")));
    ASSERT_TRUE(sigFile.open(QIODevice::ReadOnly));
    const QByteArray signature = sigFile.readAll();
    EXPECT_TRUE(CKeysmith::VerifySignature(publicPem, buffer(data), buffer(signature)));
    // Same length, other content: the signature must be tied to the data and not merely be well
    // formed.
    EXPECT_FALSE(CKeysmith::VerifySignature(publicPem, buffer(QByteArray(1024, 'e')), buffer(signature)));

    // Load the key through our engine reference, sign, and verify from outside.
    ENGINE* engine = COpenSSLInitializer::GetInstance().LoadAndInitEngine();
    ASSERT_NE(engine, nullptr);
    EVP_PKEY* tokenKey = ENGINE_load_private_key(engine, uri.constData(), nullptr, nullptr);
    // Gives back the functional and then the structural reference. Doing so before the null check
    // means a failed load leaks neither, and the key must stay usable without them.
    ENGINE_finish(engine);
    ENGINE_free(engine);
    ASSERT_NE(tokenKey, nullptr);
    QByteArray ours;
    // An EXPECT, so that the key is freed even when signing fails.
    EXPECT_TRUE(CKeysmith::CreateSignature(tokenKey, buffer(data), ours));
    EVP_PKEY_free(tokenKey);
    ASSERT_TRUE(writeFile(QStringLiteral("data.bin"), data));
    ASSERT_TRUE(writeFile(QStringLiteral("ours.sig"), ours));
    ASSERT_TRUE(writeFile(QStringLiteral("pub.pem"), text(publicPem)));
    // dgst hashes its input itself, hence data.bin here and not digest.bin.
    EXPECT_EQ(keysmithtest::run(QStringLiteral("openssl"),
                                {QStringLiteral("dgst"), QStringLiteral("-sha256"), QStringLiteral("-verify"),
                                 file(QStringLiteral("pub.pem")), QStringLiteral("-signature"),
                                 file(QStringLiteral("ours.sig")), file(QStringLiteral("data.bin"))},
                                &output),
              0)
        << output.constData();

    // The token keeps working through our own sessions after the engine let go of it.
    QList<CPkcs11Key> keys;
    ASSERT_TRUE(CPkcs11Helper::GetAllKeyObjects(keys));
    // The pair made above accounts for two; earlier tests may have left more.
    EXPECT_GE(keys.size(), 2);

    // Neither the PIN nor a URI reaches the log.
    for (const QString& line : log.lines()) {
        // pin-value is the RFC 7512 attribute that carries a PIN inside a URI, so its absence
        // covers the URI form and the next check the bare PIN.
        EXPECT_FALSE(line.contains(QStringLiteral("pin-value"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QString::fromLatin1(s_token->pin()))) << line.toStdString();
    }
    EXPECT_TRUE(log.contains(QStringLiteral("[Pkcs11Helper] Successfully generated key pair label=gp%1, id=%2")
                                 .arg(QString::fromLatin1(hexId), QString::fromLatin1(hexId))));
}

TEST_F(KeysmithToken, ExportDeleteAndList)
{
    CByteArray json;
    CByteArray publicPem;
    // The last argument replaces "gp" as the start of the label.
    CPkcs11Helper::GenerateKeypair(json, &publicPem, "ocpp");
    CPkcs11Key key;
    ASSERT_TRUE(CPkcs11Key::LoadFromJSON(json, key));
    EXPECT_TRUE(key.label.startsWith("ocpp"));

    CByteArray exported;
    ASSERT_TRUE(CPkcs11Helper::ExportPublicKey(key, exported));
    EXPECT_EQ(text(exported), text(publicPem));

    // A stale slot: the token is found again by its label.
    LogCapture log;
    CPkcs11Key stale = key;
    stale.slot = 4242;
    // Emptied so that the previous export can't satisfy the comparison below.
    exported.Clear();
    ASSERT_TRUE(CPkcs11Helper::ExportPublicKey(stale, exported));
    EXPECT_EQ(text(exported), text(publicPem));

    // By label only.
    CPkcs11Key byLabel = key;
    byLabel.id.clear();
    ASSERT_TRUE(CPkcs11Helper::ExportPublicKey(byLabel, exported));
    EXPECT_EQ(text(exported), text(publicPem));

    if (s_foreignReady) {
        QList<CSlotInfo> slotList;
        CP11Facade facade(*LoadPkcs11Module(kModule.constData()));
        ASSERT_TRUE(facade.Enumerate(slotList, true));
        for (const CSlotInfo& slot : slotList) {
            // PKCS#11 labels are fixed-width, blank-padded and without a terminating NUL, so the
            // field's size has to be passed along.
            if (fieldText(slot.tokenInfo.label, sizeof slot.tokenInfo.label) != QLatin1String("foreign"))
                continue;
            // The slot exists but holds the other token. The export must still succeed by going
            // after the token's label, and it logs the mismatch.
            CPkcs11Key elsewhere = key;
            elsewhere.slot = slot.slotId;
            log.clear();
            ASSERT_TRUE(CPkcs11Helper::ExportPublicKey(elsewhere, exported));
            EXPECT_TRUE(log.contains(QStringLiteral("[Pkcs11Helper] The slot id %1 of the key doesn't contain token "
                                                    "\"keysmith\", but \"foreign\"")
                                         .arg(slot.slotId)));
        }
    }

    // Here the slot is right and the token name is wrong. The name decides, so the export is
    // refused.
    CPkcs11Key foreign = key;
    foreign.token = QStringLiteral("foreign");
    log.clear();
    EXPECT_FALSE(CPkcs11Helper::ExportPublicKey(foreign, exported));
    EXPECT_TRUE(log.contains(QStringLiteral("[Pkcs11Helper] Cannot export public key from token \"foreign\", because "
                                            "the pin is unknown. Only operations on the known token \"keysmith\" is "
                                            "supported")));
    CPkcs11Key nothing;
    EXPECT_FALSE(CPkcs11Helper::ExportPublicKey(nothing, exported));
    EXPECT_TRUE(log.contains(QStringLiteral("[Pkcs11Helper] Cannot export public key without id or label")));

    CPkcs11Key unknown = key;
    // The label still fits, but a given id has to match as well; a label is enough only when the
    // id is empty, as in byLabel.
    unknown.id = QByteArray::fromHex("01ab");
    EXPECT_FALSE(CPkcs11Helper::ExportPublicKey(unknown, exported));
    EXPECT_TRUE(log.contains(QStringLiteral("[Pkcs11Helper] Failed to find pkcs11 public key id=01ab, label=%1")
                                 .arg(QString::fromLatin1(key.label))));

    QList<CPkcs11Key> keys;
    ASSERT_TRUE(CPkcs11Helper::GetAllKeyObjects(keys));
    int matching = 0;
    for (const CPkcs11Key& listed : keys) {
        // Other tests' keys share the token, so only this pair's id is counted: one public object
        // (class 2) and one private object (class 3).
        if (listed.id != key.id)
            continue;
        ++matching;
        EXPECT_EQ(listed.slot, key.slot);
        EXPECT_EQ(listed.label, key.label);
        EXPECT_TRUE(listed.objectclass == 2 || listed.objectclass == 3);
    }
    EXPECT_EQ(matching, 2);

    EXPECT_TRUE(CPkcs11Helper::DeleteObjects(key.id, true));
    EXPECT_TRUE(log.contains(QStringLiteral("[Pkcs11Helper] 2 objects destroyed on token in slot %1").arg(key.slot)));
    EXPECT_FALSE(listObjects().contains(key.id.toHex()));
    // Nothing with this id is left, and deleting nothing counts as failure.
    EXPECT_FALSE(CPkcs11Helper::DeleteObjects(key.id, true));
}

TEST_F(KeysmithToken, FacadeOnTheRealToken)
{
    CP11Facade facade(*LoadPkcs11Module(kModule.constData()));
    CK_SLOT_ID slot = 0;
    ASSERT_TRUE(facade.FindSlotId(slot, "keysmith"));
    // A login needs an open session, so this comes before LoginUser.
    ASSERT_TRUE(facade.OpenSession(slot, true));
    EXPECT_TRUE(facade.LoginUser(s_token->pin().constData()));
    // The user is already logged in by now, and that has to count as success.
    EXPECT_TRUE(facade.LoginUser(s_token->pin().constData()));

    QList<CMechanismInfo> mechanisms;
    ASSERT_TRUE(facade.EnumerateMechanisms(slot, mechanisms));
    bool ecKeyGen = false;
    for (const CMechanismInfo& m : mechanisms)
        ecKeyGen |= m.type == CKM_EC_KEY_PAIR_GEN;
    EXPECT_TRUE(ecKeyGen);

    // C_CloseAllSessions would also end the sessions the engine keeps open in this
    // process; the fake module covers it.
}

TEST_F(KeysmithToken, CsrSignedByTheTokenKeyVerifies)
{
    CByteArray json;
    // Both optional arguments may be null; the public key isn't needed here.
    ASSERT_TRUE(CKeysmith::GenerateECCKeyPairEX(json, nullptr, nullptr));
    CPkcs11Key key;
    ASSERT_TRUE(CPkcs11Key::LoadFromJSON(json, key));
    QByteArray uri;
    key.ToURI_RFC7512(uri);
    ENGINE* engine = COpenSSLInitializer::GetInstance().LoadAndInitEngine();
    ASSERT_NE(engine, nullptr);
    EVP_PKEY* tokenKey = ENGINE_load_private_key(engine, uri.constData(), nullptr, nullptr);
    ENGINE_finish(engine);
    ENGINE_free(engine);
    ASSERT_NE(tokenKey, nullptr);
    const QStringList dc{QStringLiteral("station"), QStringLiteral("example")};
    const QString csr = file(QStringLiteral("token.csr"));
    // tokenKey only refers to the private key, which stays in the token, so the request is signed
    // there.
    EXPECT_TRUE(CKeysmith::GenerateX509CSR(csr.toLocal8Bit().constData(), tokenKey, "DE", nullptr, nullptr, nullptr,
                                           nullptr, "CP-1", &dc, nullptr));
    EVP_PKEY_free(tokenKey);
    QByteArray output;
    // The public key is taken from the request itself, so no key file has to be written for this
    // check.
    EXPECT_EQ(keysmithtest::run(QStringLiteral("openssl"),
                                {QStringLiteral("req"), QStringLiteral("-verify"), QStringLiteral("-noout"),
                                 QStringLiteral("-in"), csr},
                                &output),
              0)
        << output.constData();
}

} // namespace
