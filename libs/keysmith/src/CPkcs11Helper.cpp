/*
 * Creates, lists, deletes and exports key objects on the PKCS#11 token labelled kTokenLabel. The
 * public operations build a facade on the module, find the token's slot, open a session, log in
 * with the user pin and list the objects, in that order, and a failed step ends the operation. The
 * listing then serves as the uniqueness check for a new id, the set to match for a deletion or the
 * search space for an export. Public keys leave as PEM text through SaveECPublicKey, which works
 * on bytes alone and needs no session.
 */
#include "keysmith/CPkcs11Helper.h"

#include "keysmith/CByteArray.h"
#include "keysmith/COpenSSLInitializer.h"
#include "keysmith/CP11Facade.h"
#include "keysmith/CPkcs11Key.h"
#include "keysmith/TokenSettings.h"
#include "OsslOwned.h"

#include <QDateTime>
#include <QThread>
#include <QtGlobal>

#include <memory>

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace keysmith {

namespace {
// In bytes. An id shows as 100 hexadecimal digits, so a label with the default prefix is 102
// characters long.
constexpr int kIdLength = 50;
// Counts for each of the two loops in chooseId on its own: up to 10 random candidates, then up to
// 10 made from the time.
constexpr int kIdAttempts = 10;
// Has to exceed one millisecond, the resolution of the time text, or the next attempt could
// produce the same candidate again.
constexpr int kFallbackWaitMs = 13;
// An OpenSSL NID. GenerateKeypair passes it without asking the token for the curve, so it must
// stay in line with the curve GenerateECKeypair uses.
constexpr int kP256 = 415;
const char kNoModuleForKeys[] = "[Pkcs11Helper] Cannot generate keypair on token. No pkcs11 module";
const char kMissingToken[] =
    "[Pkcs11Helper] Cannot find token \"%s\". The device is not pre-initialized for use with the keysmith library.";

const char kEnumerateFailed[] = "[Pkcs11Helper] Failed to enumerate objects on the token";

// A facade on the module the PKCS#11 engine was given; null (logging the line) without one.
std::unique_ptr<CP11Facade> facadeOrLog(const char* noModuleLine)
{
    CK_FUNCTION_LIST* functions = LoadPkcs11Module(COpenSSLInitializer::GetInstance().Pkcs11ModulePath());
    if (!functions) {
        qCritical("%s", noModuleLine);
        return nullptr;
    }
    return std::make_unique<CP11Facade>(*functions);
}

// The slot is looked up by token label, not by number; callers use it only after a true result.
bool findToken(const CP11Facade& facade, CK_SLOT_ID& slot)
{
    if (facade.FindSlotId(slot, kTokenLabel))
        return true;
    qCritical(kMissingToken, kTokenLabel);
    return false;
}

// Opens a session on the slot, logs in as the user and lists the token's objects; the
// facade has logged a failed session or login, the enumeration failure logs its line.
bool openAndList(CP11Facade& facade, CK_SLOT_ID slot, bool readWrite, QList<CObjectDescr>& objects,
                 const char* enumerateFailedLine = kEnumerateFailed)
{
    // PKCS#11 lets token objects be created or destroyed in a read-write session only, so
    // generating and deleting pass true, while listing and exporting pass false.
    if (!facade.OpenSession(slot, readWrite))
        return false;
    // The local copy keeps the pointer handed to LoginUser valid. The login has to come before the
    // listing, because a token shows private objects only to a logged-in user.
    const QByteArray pin = UserPin();
    if (!facade.LoginUser(pin.constData()))
        return false;
    if (facade.EnumerateObjects(objects))
        return true;
    qCritical("%s", enumerateFailedLine);
    return false;
}

// Compares with objects of every class, so an id held by a certificate counts as taken too.
bool idTaken(const QList<CObjectDescr>& objects, const QByteArray& id)
{
    for (const CObjectDescr& object : objects)
        if (object.id == id)
            return true;
    return false;
}

const char* classWord(CK_OBJECT_CLASS objectClass)
{
    // These are the PKCS#11 object class numbers; the words serve the log only.
    switch (objectClass) {
    case 0: return "data";
    case 1: return "certificate";
    case 2: return "public key";
    case 3: return "private key";
    case 4: return "secret key";
    case 8: return "otp key";
    default: return "unspecified";
    }
}

// A new CKA_ID unique on the token: 50 random bytes, else the time as text.
bool chooseId(CP11Facade& facade, const QList<CObjectDescr>& objects, QByteArray& id)
{
    // A failing generator leaves this loop at once for the time-based one; a candidate that is
    // already taken merely costs one attempt.
    for (int attempt = 0; attempt < kIdAttempts; ++attempt) {
        QByteArray candidate(kIdLength, '\0');
        if (!facade.GenerateRandom(reinterpret_cast<unsigned char*>(candidate.data()), kIdLength))
            break;
        if (!idTaken(objects, candidate)) {
            id = candidate;
            return true;
        }
    }
    for (int attempt = 0; attempt < kIdAttempts; ++attempt) {
        qCritical("[Pkcs11Helper] POTENTIAL PROBLEM - The TRNG didn't succeed to generate a random ID for the new key");
        // UTC text with milliseconds and a closing Z, 24 ASCII characters. Ids on a token can
        // therefore differ in length, and no code may count on 50 bytes.
        const QByteArray candidate = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8();
        if (!idTaken(objects, candidate)) {
            id = candidate;
            return true;
        }
        QThread::msleep(kFallbackWaitMs);
    }
    qCritical("[Pkcs11Helper] FATAL ERROR - All attempts to generate a random ID failed. Seach for a random ID will "
              "probably continue forever.");
    return false;
}

} // namespace

// There is no return value: a caller sees failure by keyJson having gained nothing. The JSON is
// appended, not assigned, so the buffer should come in empty. The public key is optional, and
// failing to export it does not take back the new pair.
void CPkcs11Helper::GenerateKeypair(CByteArray& keyJson, CByteArray* publicKeyPem, const char* labelPrefix)
{
    std::unique_ptr<CP11Facade> session = facadeOrLog(kNoModuleForKeys);
    if (!session)
        return;
    CP11Facade& facade = *session;
    QList<CSlotInfo> slotList;
    // Points into slotList, which must stay unchanged for as long as the pointer is used.
    const CSlotInfo* chosen = nullptr;
    if (facade.Enumerate(slotList, false)) {
        for (const CSlotInfo& slot : slotList) {
            // The order of the tests matters: flags and label of the token mean something only
            // once hasTokenInfo is set. PKCS#11 labels are fixed-size, blank-padded fields without
            // a closing zero, hence the size passed to fieldText. The first matching slot wins.
            if (slot.hasTokenInfo && (slot.slotInfo.flags & CKF_TOKEN_PRESENT)
                && (slot.tokenInfo.flags & CKF_TOKEN_INITIALIZED)
                && fieldText(slot.tokenInfo.label, sizeof slot.tokenInfo.label) == QLatin1String(kTokenLabel)) {
                chosen = &slot;
                break;
            }
        }
    }
    if (!chosen) {
        qCritical(kMissingToken, kTokenLabel);
        return;
    }
    QList<CObjectDescr> objects;
    if (!openAndList(facade, chosen->slotId, true, objects,
                     "[Pkcs11Helper] Failed to enumerate keys and certificates on the token"))
        return;
    QByteArray id;
    if (!chooseId(facade, objects, id))
        return;

    CPkcs11Key key;
    key.slot = chosen->slotId;
    key.objectclass = CKO_PRIVATE_KEY;
    key.id = id;
    // With no prefix and an id of the two bytes 01 AB the label would be "gp01ab". As the id is
    // part of it, the label is as unique as the id, which CollectGarbage relies on when it pairs
    // files with objects by label.
    key.label = (labelPrefix && *labelPrefix ? QByteArray(labelPrefix) : QByteArray("gp")) + id.toHex();

    CK_OBJECT_HANDLE publicKey = 0;
    CK_OBJECT_HANDLE privateKey = 0;
    // Both halves get the same label and id; this is how ExportPublicKey later finds the public
    // half from a reference to the private one.
    if (!facade.GenerateECKeypair(publicKey, privateKey, key.label, key.id)) {
        qCritical("[Pkcs11Helper] Failed to generate EC key pair.");
        return;
    }
    const QByteArray json = key.ToCompactJSON();
    // Handed out before the public key is read: the pair now exists on the token, and the caller
    // needs this reference even if the export below fails.
    keyJson.Append(json.constData(), unsigned(json.size()));

    if (!publicKeyPem)
        return;
    QByteArray point;
    const CK_RV rv = facade.ReadObjectAttribute(publicKey, CKA_EC_POINT, point);
    if (rv != CKR_OK) {
        qWarning("[Pkcs11Helper] Failed to extract public key point, C_GetAttributeValue failed with %lu %s", rv,
                 CKR2Str(rv));
        return;
    }
    if (!SaveECPublicKey(point, kP256, *publicKeyPem))
        qWarning("[Pkcs11Helper] Failed to extract the public key of a newly generated key pair");
}

// Appends one entry for each listed object, without a filter on its class, so the two halves of a
// pair appear separately. On false nothing has been added.
bool CPkcs11Helper::GetAllKeyObjects(QList<CPkcs11Key>& out)
{
    std::unique_ptr<CP11Facade> facade = facadeOrLog(kNoModuleForKeys);
    CK_SLOT_ID slot = 0;
    QList<CObjectDescr> objects;
    // The chain runs left to right: the facade is tested before it is dereferenced, and findToken
    // fills the slot before openAndList uses it.
    if (!facade || !findToken(*facade, slot) || !openAndList(*facade, slot, false, objects))
        return false;
    for (const CObjectDescr& object : objects) {
        CPkcs11Key key;
        key.slot = slot;
        key.objectclass = object.objectClass;
        key.id = object.id;
        key.label = object.label;
        out.append(key);
    }
    return true;
}

// Destroys each object whose id or label equals the given bytes, typically both halves of a pair.
// True means that at least one went, not that all matches did.
bool CPkcs11Helper::DeleteObjects(const QByteArray& match, bool matchId)
{
    // An empty value would match every object that has no id or no label.
    if (match.isEmpty())
        return false;
    std::unique_ptr<CP11Facade> facade = facadeOrLog("[Pkcs11Helper] Cannot DeleteObjects. No pkcs11 module");
    CK_SLOT_ID slot = 0;
    QList<CObjectDescr> objects;
    if (!facade || !findToken(*facade, slot) || !openAndList(*facade, slot, true, objects))
        return false;
    int destroyed = 0;
    for (const CObjectDescr& object : objects) {
        if ((matchId ? object.id : object.label) != match)
            continue;
        // A refused object does not stop the loop: if one half of a pair fails and the other goes,
        // the count is 1 and the result true.
        if (!facade->DestroyObject(object.handle))
            continue;
        qInfo("[Pkcs11Helper] Destroyed %s object %s", classWord(object.objectClass), object.label.constData());
        ++destroyed;
    }
    qInfo("[Pkcs11Helper] %d objects destroyed on token in slot %lu", destroyed, slot);
    return destroyed > 0;
}

// Searches for the public object that belongs to the reference, so the key may describe the
// private half; its objectclass is not consulted.
bool CPkcs11Helper::ExportPublicKey(const CPkcs11Key& key, CByteArray& out)
{
    if (key.id.isEmpty() && key.label.isEmpty()) {
        qCritical("[Pkcs11Helper] Cannot export public key without id or label");
        return false;
    }
    // An empty token name passes as the known token.
    if (!key.token.isEmpty() && key.token != QLatin1String(kTokenLabel)) {
        qCritical("[Pkcs11Helper] Cannot export public key from token \"%s\", because the pin is unknown. Only "
                  "operations on the known token \"%s\" is supported",
                  qUtf8Printable(key.token), kTokenLabel);
        return false;
    }
    std::unique_ptr<CP11Facade> session = facadeOrLog("[Pkcs11Helper] Cannot export public key. No pkcs11 module");
    if (!session)
        return false;
    CP11Facade& facade = *session;
    // The recorded slot is only a first guess, confirmed by the token label. If it cannot be
    // queried or holds another token, findToken below replaces the number.
    CK_SLOT_ID slot = key.slot;
    CSlotInfo info;
    bool found = false;
    if (facade.GetSlotInfo(key.slot, info)) {
        const QString label = fieldText(info.tokenInfo.label, sizeof info.tokenInfo.label);
        if (label == QLatin1String(kTokenLabel)) {
            found = true;
        } else {
            qWarning("[Pkcs11Helper] The slot id %lu of the key doesn't contain token \"keysmith\", but \"%s\"",
                     key.slot, qUtf8Printable(label));
        }
    }
    QList<CObjectDescr> objects;
    if ((!found && !findToken(facade, slot)) || !openAndList(facade, slot, false, objects))
        return false;
    const CObjectDescr* publicKey = nullptr;
    for (const CObjectDescr& object : objects) {
        // Zero is no valid PKCS#11 handle, and entries behind one are not looked at.
        if (object.handle == 0)
            break;
        if (object.objectClass != CKO_PUBLIC_KEY)
            continue;
        // The id decides whenever there is one, and a differing label is then ignored; the label
        // counts only for a key without id.
        if (key.id.isEmpty() ? object.label == key.label : object.id == key.id) {
            publicKey = &object;
            break;
        }
    }
    if (!publicKey) {
        qCritical("[Pkcs11Helper] Failed to find pkcs11 public key id=%s, label=%s", key.id.toHex().constData(),
                  key.label.constData());
        return false;
    }
    QByteArray point;
    CK_RV rv = facade.ReadObjectAttribute(publicKey->handle, CKA_EC_POINT, point);
    if (rv != CKR_OK) {
        qCritical("[Pkcs11Helper] Failed to extract public key point, C_GetAttributeValue failed with %lu %s", rv,
                  CKR2Str(rv));
        return false;
    }
    QByteArray params;
    rv = facade.ReadObjectAttribute(publicKey->handle, CKA_EC_PARAMS, params);
    if (rv != CKR_OK) {
        qCritical("[Pkcs11Helper] Failed to extract public key parameters, C_GetAttributeValue failed with %lu %s", rv,
                  CKR2Str(rv));
        return false;
    }
    // d2i_KeyParams moves the pointer it is given, so it gets a separate one.
    const auto* p = reinterpret_cast<const unsigned char*>(params.constData());
    Owned<EVP_PKEY> parsed(d2i_KeyParams(EVP_PKEY_EC, nullptr, &p, params.size()));
    if (!parsed) {
        qCritical("[Pkcs11Helper] Failed to parse public key parameters");
        return false;
    }
    char group[128] = {};
    // One byte less than the buffer, so that the zeroed last byte ends the text.
    if (EVP_PKEY_get_group_name(parsed.get(), group, sizeof group - 1, nullptr) != 1) {
        qCritical("[Pkcs11Helper] Failed to get elliptic curve of key");
        return false;
    }
    // The name goes back to a number for the shared function: "prime256v1" becomes 415, the value
    // of kP256.
    return SaveECPublicKey(point, OBJ_txt2nid(group), out);
}

// Rebuilds a public key from the DER point and a curve NID and writes it as PEM. The output is
// touched in the last step only, so a failure leaves its former content.
bool CPkcs11Helper::SaveECPublicKey(const QByteArray& derPoint, int curve, CByteArray& out)
{
    Owned<OSSL_PARAM_BLD> builder(OSSL_PARAM_BLD_new());
    if (!builder) {
        qCritical("[OpenSSL] Failed to export public key - failed alloc BLD");
        return false;
    }
    const char* curveName = OBJ_nid2sn(curve);
    // Length 0 makes OpenSSL measure the text itself.
    if (!curveName || !OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, curveName, 0)) {
        qCritical("[OpenSSL] Failed to export public key - error pushing group param NID %d", curve);
        return false;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(derPoint.constData());
    // The token wraps the point in a DER octet string. For P-256 that is 67 bytes: tag 04, length
    // 41 hexadecimal, then the 65 bytes of the uncompressed point, which alone are pushed below.
    Owned<ASN1_OCTET_STRING> octets(d2i_ASN1_OCTET_STRING(nullptr, &p, derPoint.size()));
    if (!octets) {
        qCritical("[OpenSSL] Failed to export public key - failed to parse ec point %d bytes octet string",
                  int(derPoint.size()));
        return false;
    }
    if (!OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, ASN1_STRING_get0_data(octets.get()),
                                          size_t(ASN1_STRING_length(octets.get())))) {
        qCritical("[OpenSSL] Failed to export public key - error pushing ec point %d bytes",
                  ASN1_STRING_length(octets.get()));
        return false;
    }
    // The builder holds the pushed name and point by reference until this call, so octets has to
    // live at least this long.
    Owned<OSSL_PARAM> params(OSSL_PARAM_BLD_to_param(builder.get()));
    if (!params) {
        qCritical("[OpenSSL] Failed to export public key - failed alloc BLD params");
        return false;
    }
    Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    if (!ctx) {
        qCritical("[OpenSSL] Failed to export public key - failed alloc CTX");
        return false;
    }
    const int init = EVP_PKEY_fromdata_init(ctx.get());
    // Tested ahead of the general branch, which -2 would satisfy as well, to give the log its
    // specific reason.
    if (init == -2) {
        qCritical("[OpenSSL] Failed to export public key - EVP_PKEY_fromdata_init %d (Not supported). An engine is "
                  "set, which doesn't support the method. Unload the engine first.",
                  init);
        return false;
    }
    if (init <= 0) {
        qCritical("[OpenSSL] Failed to export public key - failed to init CTX, EVP_PKEY_fromdata_init returned %d", init);
        return false;
    }
    EVP_PKEY* raw = nullptr;
    if (EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0 || !raw) {
        qCritical("[OpenSSL] Failed to export public key - failed to parse key data");
        return false;
    }
    Owned<EVP_PKEY> key(raw);
    Owned<BIO> bio(BIO_new(BIO_s_mem()));
    if (!bio) {
        qCritical("[OpenSSL] Failed to export public key - BIO alloc failed");
        return false;
    }
    if (PEM_write_bio_PUBKEY(bio.get(), key.get()) != 1) {
        qCritical("[OpenSSL] Failed to export public key. Error writing key to bio");
        return false;
    }
    char* pem = nullptr;
    // The pointer leads into the BIO's own buffer, which has no closing zero: use the length, and
    // keep the BIO alive until the bytes are appended.
    const long length = BIO_get_mem_data(bio.get(), &pem);
    if (length <= 0) {
        qCritical("[OpenSSL] Failed to export public key. Error len %zu", size_t(length < 0 ? 0 : length));
        return false;
    }
    if (!pem) {
        qCritical("[OpenSSL] Failed to export public key. Error ptr null");
        return false;
    }
    out.Clear();
    out.Append(pem, unsigned(length));
    return true;
}

} // namespace keysmith
