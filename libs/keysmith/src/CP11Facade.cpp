#include "keysmith/CP11Facade.h"

#include <QFileInfo>
#include <QString>
#include <QtGlobal>

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace keysmith {

namespace {
// DER of the object identifier 1.2.840.10045.3.1.7 (NIST P-256).
const unsigned char kP256Params[] = {0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07};
constexpr CK_ULONG kMaxAttributeLength = 0xFFFFFF;
constexpr CK_ULONG kFindBatch = 10;
// C_GetSlotInfo's flag, C_GetTokenInfo's code for a token it cannot read.
constexpr CK_RV kTokenNotRecognized = 0xE1;
// Not in every pkcs11.h: the token is in an error state.
constexpr CK_FLAGS kErrorState = 0x1000000;

struct RvName
{
    CK_RV rv;
    const char* name;
};

// Return codes of PKCS#11 2.20, sorted by code.
const RvName kRvNames[] = {
    {0x000, "OK"}, {0x001, "CANCEL"}, {0x002, "HOST_MEMORY"}, {0x003, "SLOT_ID_INVALID"},
    {0x005, "GENERAL_ERROR"}, {0x006, "FUNCTION_FAILED"}, {0x007, "ARGUMENTS_BAD"},
    {0x008, "NO_EVENT"}, {0x009, "NEED_TO_CREATE_THREADS"}, {0x00A, "CANT_LOCK"},
    {0x010, "ATTRIBUTE_READ_ONLY"}, {0x011, "ATTRIBUTE_SENSITIVE"},
    {0x012, "ATTRIBUTE_TYPE_INVALID"}, {0x013, "ATTRIBUTE_VALUE_INVALID"},
    {0x020, "DATA_INVALID"}, {0x021, "DATA_LEN_RANGE"}, {0x030, "DEVICE_ERROR"},
    {0x031, "DEVICE_MEMORY"}, {0x032, "DEVICE_REMOVED"}, {0x040, "ENCRYPTED_DATA_INVALID"},
    {0x041, "ENCRYPTED_DATA_LEN_RANGE"}, {0x050, "FUNCTION_CANCELED"},
    {0x051, "FUNCTION_NOT_PARALLEL"}, {0x054, "FUNCTION_NOT_SUPPORTED"},
    {0x060, "KEY_HANDLE_INVALID"}, {0x062, "KEY_SIZE_RANGE"}, {0x063, "KEY_TYPE_INCONSISTENT"},
    {0x064, "KEY_NOT_NEEDED"}, {0x065, "KEY_CHANGED"}, {0x066, "KEY_NEEDED"},
    {0x067, "KEY_INDIGESTIBLE"}, {0x068, "KEY_FUNCTION_NOT_PERMITTED"},
    {0x069, "KEY_NOT_WRAPPABLE"}, {0x06A, "KEY_UNEXTRACTABLE"}, {0x070, "MECHANISM_INVALID"},
    {0x071, "MECHANISM_PARAM_INVALID"}, {0x082, "OBJECT_HANDLE_INVALID"},
    {0x090, "OPERATION_ACTIVE"}, {0x091, "OPERATION_NOT_INITIALIZED"}, {0x0A0, "PIN_INCORRECT"},
    {0x0A1, "PIN_INVALID"}, {0x0A2, "PIN_LEN_RANGE"}, {0x0A3, "PIN_EXPIRED"},
    {0x0A4, "PIN_LOCKED"}, {0x0B0, "SESSION_CLOSED"}, {0x0B1, "SESSION_COUNT"},
    {0x0B3, "SESSION_HANDLE_INVALID"}, {0x0B4, "SESSION_PARALLEL_NOT_SUPPORTED"},
    {0x0B5, "SESSION_READ_ONLY"}, {0x0B6, "SESSION_EXISTS"}, {0x0B7, "SESSION_READ_ONLY_EXISTS"},
    {0x0B8, "SESSION_READ_WRITE_SO_EXISTS"}, {0x0C0, "SIGNATURE_INVALID"},
    {0x0C1, "SIGNATURE_LEN_RANGE"}, {0x0D0, "TEMPLATE_INCOMPLETE"},
    {0x0D1, "TEMPLATE_INCONSISTENT"}, {0x0E0, "TOKEN_NOT_PRESENT"},
    {0x0E1, "TOKEN_NOT_RECOGNIZED"}, {0x0E2, "TOKEN_WRITE_PROTECTED"},
    {0x0F0, "UNWRAPPING_KEY_HANDLE_INVALID"}, {0x0F1, "UNWRAPPING_KEY_SIZE_RANGE"},
    {0x0F2, "UNWRAPPING_KEY_TYPE_INCONSISTENT"}, {0x100, "USER_ALREADY_LOGGED_IN"},
    {0x101, "USER_NOT_LOGGED_IN"}, {0x102, "USER_PIN_NOT_INITIALIZED"},
    {0x103, "USER_TYPE_INVALID"}, {0x104, "USER_ANOTHER_ALREADY_LOGGED_IN"},
    {0x105, "USER_TOO_MANY_TYPES"}, {0x110, "WRAPPED_KEY_INVALID"},
    {0x112, "WRAPPED_KEY_LEN_RANGE"}, {0x113, "WRAPPING_KEY_HANDLE_INVALID"},
    {0x114, "WRAPPING_KEY_SIZE_RANGE"}, {0x115, "WRAPPING_KEY_TYPE_INCONSISTENT"},
    {0x120, "RANDOM_SEED_NOT_SUPPORTED"}, {0x121, "RANDOM_NO_RNG"},
    {0x130, "DOMAIN_PARAMS_INVALID"}, {0x150, "BUFFER_TOO_SMALL"},
    {0x160, "SAVED_STATE_INVALID"}, {0x170, "INFORMATION_SENSITIVE"},
    {0x180, "STATE_UNSAVEABLE"}, {0x190, "CRYPTOKI_NOT_INITIALIZED"},
    {0x191, "CRYPTOKI_ALREADY_INITIALIZED"}, {0x1A0, "MUTEX_BAD"}, {0x1A1, "MUTEX_NOT_LOCKED"},
    {0x80000000UL, "VENDOR_DEFINED"},
};

std::mutex g_loadMutex;
CK_FUNCTION_LIST* g_functions = nullptr;

QByteArray hex(const QByteArray& bytes)
{
    return bytes.toHex();
}

bool tokenReady(const CSlotInfo& slot)
{
    return (slot.slotInfo.flags & CKF_TOKEN_PRESENT) && slot.hasTokenInfo
        && (slot.tokenInfo.flags & CKF_TOKEN_INITIALIZED);
}
} // namespace

QString fieldText(const unsigned char* field, size_t size)
{
    const auto* begin = reinterpret_cast<const char*>(field);
    const auto* end = std::find(begin, begin + size, '\0');
    return QString::fromUtf8(begin, int(end - begin)).trimmed();
}

const char* CKR2Str(CK_RV rv)
{
    const auto* end = std::end(kRvNames);
    const auto* it = std::lower_bound(std::begin(kRvNames), end, rv,
                                      [](const RvName& entry, CK_RV value) { return entry.rv < value; });
    return it != end && it->rv == rv ? it->name : "unknown PKCS11 error";
}

CK_FUNCTION_LIST* LoadPkcs11Module(const char* path)
{
    // Daemons reach the token from several threads; the first load must happen once.
    std::lock_guard<std::mutex> lock(g_loadMutex);
    if (g_functions)
        return g_functions;
    if (!path)
        return nullptr;

    qInfo("[Pkcs11Helper] Loading module %s", path);
    const QFileInfo file(QString::fromLocal8Bit(path));
    if (!file.exists()) {
        if (file.isRelative())
            qCritical("[Pkcs11Helper] No such module file \"%s\" in %s", path, qUtf8Printable(file.absolutePath()));
        else
            qCritical("[Pkcs11Helper] No such module file \"%s\"", path);
        return nullptr;
    }
    // Kept loaded for the life of the process, like the function list it hands out.
    void* handle = dlopen(path, RTLD_NOW);
    if (!handle) {
        qCritical("[Pkcs11Helper] Cannot load module \"%s\", %s", path, dlerror());
        return nullptr;
    }
    auto getFunctionList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(handle, "C_GetFunctionList"));
    if (!getFunctionList) {
        qCritical("[Pkcs11Helper] Cannot find C_GetFunctionList in module %s. This is not a PKCS#11 module.", path);
        return nullptr;
    }
    CK_FUNCTION_LIST* functions = nullptr;
    CK_RV rv = getFunctionList(&functions);
    if (rv != CKR_OK || !functions) {
        qCritical("[Pkcs11Helper] Cannot get functions list of module %s, C_GetFunctionList failed with %lu %s",
                  path, rv, CKR2Str(rv));
        return nullptr;
    }
    // Several threads may call the module at once: let it use the system's locks.
    CK_C_INITIALIZE_ARGS args{};
    args.flags = CKF_OS_LOCKING_OK;
    rv = functions->C_Initialize(&args);
    if (rv == CKR_OK) {
        qInfo("[Pkcs11Helper] Cryptoki library initialized");
    } else if (rv == CKR_CRYPTOKI_ALREADY_INITIALIZED) {
        qInfo("[Pkcs11Helper] Cryptoki library has already been initialized");
    } else {
        // Not cached: an uninitialised module is not usable, the next load tries again.
        qCritical("[Pkcs11Helper] Failed to initialize Cryptoki library, %lu %s", rv, CKR2Str(rv));
        return nullptr;
    }
    g_functions = functions;
    return g_functions;
}

void dumpSlots(const QList<CSlotInfo>& slotList)
{
    for (const CSlotInfo& slot : slotList) {
        const QString description = fieldText(slot.slotInfo.slotDescription, sizeof slot.slotInfo.slotDescription);
        const QString manufacturer = fieldText(slot.slotInfo.manufacturerID, sizeof slot.slotInfo.manufacturerID);
        if (tokenReady(slot)) {
            const CK_TOKEN_INFO& token = slot.tokenInfo;
            qInfo("Slot %lu, %s, manufacturer %s", slot.slotId, qUtf8Printable(description),
                  qUtf8Printable(manufacturer));
            qInfo("   Token %s flags 0x%08X, model %s, manufacturer %s",
                  qUtf8Printable(fieldText(token.label, sizeof token.label)), unsigned(token.flags),
                  qUtf8Printable(fieldText(token.model, sizeof token.model)),
                  qUtf8Printable(fieldText(token.manufacturerID, sizeof token.manufacturerID)));
            if (!(token.flags & CKF_USER_PIN_INITIALIZED))
                qInfo("   User PIN not initialized");
            if (token.flags & CKF_USER_PIN_LOCKED)
                qInfo("   USER PIN LOCKED - TOO MANY RETRIES");
            if (token.flags & kErrorState)
                qInfo("   ERROR STATE");
            continue;
        }
        const char* state = !(slot.slotInfo.flags & CKF_TOKEN_PRESENT) ? "EMPTY"
            : !slot.hasTokenInfo                                       ? "INVALID TOKEN"
                                                                       : "UNINITIALIZED";
        qInfo("Slot %lu: %s, %s, manufacturer %s", slot.slotId, state, qUtf8Printable(description),
              qUtf8Printable(manufacturer));
    }
}

CP11Facade::CP11Facade(CK_FUNCTION_LIST& functions) : m_fn(functions) {}

CP11Facade::~CP11Facade()
{
    CloseSession();
}

bool CP11Facade::OpenSession(CK_SLOT_ID slot, bool readWrite)
{
    CloseSession();
    const CK_FLAGS flags = CKF_SERIAL_SESSION | (readWrite ? CKF_RW_SESSION : 0);
    CK_SESSION_HANDLE session = 0;
    const CK_RV rv = m_fn.C_OpenSession(slot, flags, nullptr, nullptr, &session);
    if (rv != CKR_OK) {
        qCritical("[Pkcs11Helper] Failed to open session to %lu, C_OpenSession failed with %lu %s", slot, rv,
                  CKR2Str(rv));
        return false;
    }
    m_session = session;
    m_sessionSlot = slot;
    return true;
}

void CP11Facade::CloseSession()
{
    if (!m_session)
        return;
    const CK_RV rv = m_fn.C_CloseSession(m_session);
    m_session = 0;
    m_sessionSlot = ~CK_SLOT_ID(0);
    if (rv != CKR_OK)
        qWarning("[Pkcs11Helper] Failed to close session, C_CloseSession failed with %lu %s", rv, CKR2Str(rv));
}

void CP11Facade::CloseAllSessionsOnSlot(CK_SLOT_ID slot)
{
    const CK_RV rv = m_fn.C_CloseAllSessions(slot);
    if (m_session && m_sessionSlot == slot) {
        m_session = 0;
        m_sessionSlot = ~CK_SLOT_ID(0);
    }
    if (rv != CKR_OK)
        qWarning("[Pkcs11Helper] Failed to close all sessions on slot %lu, C_CloseAllSessions failed with %lu %s",
                 slot, rv, CKR2Str(rv));
}

bool CP11Facade::LoginUser(const char* pin)
{
    if (!m_session) {
        qCritical("[Pkcs11Helper] Login user rejected. Invalid session");
        return false;
    }
    if (!pin)
        return false;
    const CK_RV rv = m_fn.C_Login(m_session, CKU_USER,
                                  reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(pin)), CK_ULONG(strlen(pin)));
    if (rv == CKR_OK || rv == CKR_USER_ALREADY_LOGGED_IN)
        return true;
    qCritical("[Pkcs11Helper] C_Login user failed with %lu %s", rv, CKR2Str(rv));
    return false;
}

bool CP11Facade::GenerateRandom(unsigned char* buffer, CK_ULONG length)
{
    if (!buffer) {
        qCritical("[Pkcs11Helper] GenerateRandom null pointer");
        return false;
    }
    if (!m_session) {
        qCritical("[Pkcs11Helper] GenerateRandom rejected. Invalid session");
        return false;
    }
    if (length == 0)
        return true;
    const CK_RV rv = m_fn.C_GenerateRandom(m_session, buffer, length);
    if (rv != CKR_OK) {
        qCritical("[Pkcs11Helper] C_GenerateRandom failed with %lu %s", rv, CKR2Str(rv));
        return false;
    }
    return true;
}

bool CP11Facade::DestroyObject(CK_OBJECT_HANDLE object)
{
    if (!m_session) {
        qCritical("[Pkcs11Helper] DestroyObject rejected. Invalid session");
        return false;
    }
    const CK_RV rv = m_fn.C_DestroyObject(m_session, object);
    if (rv != CKR_OK) {
        qCritical("[Pkcs11Helper] C_DestroyObject failed with %lu %s", rv, CKR2Str(rv));
        return false;
    }
    return true;
}

CK_RV CP11Facade::ReadObjectAttribute(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type, QByteArray& out)
{
    if (!m_session) {
        qCritical("[Pkcs11Helper] ReadObjectAttribute rejected. Invalid session");
        return CKR_SESSION_HANDLE_INVALID;
    }
    CK_ATTRIBUTE attribute{type, nullptr, 0};
    CK_RV rv = m_fn.C_GetAttributeValue(m_session, object, &attribute, 1);
    if (rv != CKR_OK)
        return rv;
    // Also rejects CK_UNAVAILABLE_INFORMATION (all bits set).
    if (attribute.ulValueLen == 0 || attribute.ulValueLen > kMaxAttributeLength)
        return CKR_OK;
    out = QByteArray(int(attribute.ulValueLen), '\0');
    attribute.pValue = out.data();
    rv = m_fn.C_GetAttributeValue(m_session, object, &attribute, 1);
    if (rv != CKR_OK || attribute.ulValueLen > kMaxAttributeLength) {
        out.clear();
        return rv;
    }
    out.truncate(int(attribute.ulValueLen));
    return CKR_OK;
}

bool CP11Facade::GenerateECKeypair(CK_OBJECT_HANDLE& publicKey, CK_OBJECT_HANDLE& privateKey,
                                   const QByteArray& label, const QByteArray& id)
{
    if (!m_session) {
        qCritical("[Pkcs11Helper] GenerateECKeypair rejected. Invalid session");
        return false;
    }
    CK_OBJECT_CLASS publicClass = CKO_PUBLIC_KEY;
    CK_OBJECT_CLASS privateClass = CKO_PRIVATE_KEY;
    CK_KEY_TYPE keyType = CKK_EC;
    CK_BBOOL yes = CK_TRUE;
    CK_BBOOL no = CK_FALSE;
    auto* labelBytes = const_cast<char*>(label.constData());
    auto* idBytes = const_cast<char*>(id.constData());
    CK_ATTRIBUTE publicTemplate[] = {
        {CKA_CLASS, &publicClass, sizeof publicClass},
        {CKA_TOKEN, &yes, sizeof yes},
        {CKA_VERIFY, &yes, sizeof yes},
        {CKA_DERIVE, &yes, sizeof yes},
        {CKA_EC_PARAMS, const_cast<unsigned char*>(kP256Params), sizeof kP256Params},
        {CKA_KEY_TYPE, &keyType, sizeof keyType},
        {CKA_LABEL, labelBytes, CK_ULONG(label.size())},
        {CKA_ID, idBytes, CK_ULONG(id.size())},
        {CKA_PRIVATE, &no, sizeof no},
    };
    CK_ATTRIBUTE privateTemplate[] = {
        {CKA_CLASS, &privateClass, sizeof privateClass},
        {CKA_TOKEN, &yes, sizeof yes},
        {CKA_PRIVATE, &yes, sizeof yes},
        {CKA_SENSITIVE, &yes, sizeof yes},
        {CKA_SIGN, &yes, sizeof yes},
        {CKA_DERIVE, &yes, sizeof yes},
        {CKA_KEY_TYPE, &keyType, sizeof keyType},
        {CKA_LABEL, labelBytes, CK_ULONG(label.size())},
        {CKA_ID, idBytes, CK_ULONG(id.size())},
        {CKA_ALWAYS_AUTHENTICATE, &no, sizeof no},
        {CKA_NEVER_EXTRACTABLE, &yes, sizeof yes},
    };
    CK_MECHANISM mechanism{CKM_EC_KEY_PAIR_GEN, nullptr, 0};
    CK_OBJECT_HANDLE pub = 0;
    CK_OBJECT_HANDLE priv = 0;
    CK_RV rv = m_fn.C_GenerateKeyPair(m_session, &mechanism, publicTemplate, CK_ULONG(std::size(publicTemplate)),
                                      privateTemplate, CK_ULONG(std::size(privateTemplate)), &pub, &priv);
    if (rv == CKR_ATTRIBUTE_READ_ONLY) {
        // Modules that follow the standard refuse CKA_NEVER_EXTRACTABLE in a template (the
        // token derives it); CKA_EXTRACTABLE false gives the same never-extractable key.
        qWarning("[Pkcs11Helper] C_GenerateKeyPair refused CKA_NEVER_EXTRACTABLE, asking for CKA_EXTRACTABLE false");
        CK_ATTRIBUTE& last = privateTemplate[std::size(privateTemplate) - 1];
        last = CK_ATTRIBUTE{CKA_EXTRACTABLE, &no, sizeof no};
        rv = m_fn.C_GenerateKeyPair(m_session, &mechanism, publicTemplate, CK_ULONG(std::size(publicTemplate)),
                                    privateTemplate, CK_ULONG(std::size(privateTemplate)), &pub, &priv);
    }
    if (rv != CKR_OK) {
        qCritical("[Pkcs11Helper] C_GenerateKeyPair failed with %lu %s", rv, CKR2Str(rv));
        return false;
    }
    qInfo("[Pkcs11Helper] Successfully generated key pair label=%s, id=%s", label.constData(), hex(id).constData());
    publicKey = pub;
    privateKey = priv;
    return true;
}

bool CP11Facade::GetSlotInfo(CK_SLOT_ID slot, CSlotInfo& out) const
{
    CK_SLOT_INFO info{};
    CK_RV rv = m_fn.C_GetSlotInfo(slot, &info);
    if (rv != CKR_OK) {
        qWarning("[Pkcs11Helper] Failed to enumerate slot %lu, C_GetSlotInfo failed with %lu %s", slot, rv,
                 CKR2Str(rv));
        return false;
    }
    out.slotId = slot;
    out.slotInfo = info;
    out.tokenInfo = CK_TOKEN_INFO{};
    out.hasTokenInfo = false;
    if (!(info.flags & CKF_TOKEN_PRESENT))
        return true;
    CK_TOKEN_INFO token{};
    rv = m_fn.C_GetTokenInfo(slot, &token);
    if (rv == CKR_OK) {
        out.tokenInfo = token;
        out.hasTokenInfo = true;
    } else if (rv == kTokenNotRecognized) {
        qWarning("[Pkcs11Helper] Token in slot %lu not recognized", slot);
    } else {
        qWarning("[Pkcs11Helper] Failed to enumerate token in slot %lu, C_GetTokenInfo failed with %lu %s", slot, rv,
                 CKR2Str(rv));
    }
    return true;
}

bool CP11Facade::SlotList(bool withTokenOnly, QList<CK_SLOT_ID>& ids) const
{
    CK_ULONG count = 0;
    CK_RV rv = m_fn.C_GetSlotList(withTokenOnly ? CK_TRUE : CK_FALSE, nullptr, &count);
    if (rv != CKR_OK) {
        qCritical("[Pkcs11Helper] C_GetSlotList failed with %lu %s", rv, CKR2Str(rv));
        return false;
    }
    if (count == 0)
        return true;
    std::vector<CK_SLOT_ID> buffer;
    try {
        buffer.resize(count);
    } catch (const std::bad_alloc&) {
        qCritical("[Pkcs11Helper] Failed to get slots. Out of memory.");
        return false;
    }
    rv = m_fn.C_GetSlotList(withTokenOnly ? CK_TRUE : CK_FALSE, buffer.data(), &count);
    if (rv != CKR_OK) {
        qCritical("[Pkcs11Helper] Failed to get slots. C_GetSlotList failed with %lu %s", rv, CKR2Str(rv));
        return false;
    }
    for (CK_ULONG i = 0; i < count && i < buffer.size(); ++i)
        ids.append(buffer[i]);
    return true;
}

bool CP11Facade::Enumerate(QList<CSlotInfo>& out, bool withTokenOnly) const
{
    out.clear();
    QList<CK_SLOT_ID> ids;
    if (!SlotList(withTokenOnly, ids))
        return false;
    for (CK_SLOT_ID id : ids) {
        CSlotInfo info;
        if (GetSlotInfo(id, info))
            out.append(info);
    }
    return true;
}

bool CP11Facade::FindSlotId(CK_SLOT_ID& slot, const char* tokenLabel) const
{
    if (!tokenLabel)
        return false;
    QList<CK_SLOT_ID> ids;
    if (!SlotList(true, ids))
        return false;
    const QString wanted = QString::fromLatin1(tokenLabel);
    for (CK_SLOT_ID id : ids) {
        CK_SLOT_INFO info{};
        CK_RV rv = m_fn.C_GetSlotInfo(id, &info);
        if (rv != CKR_OK) {
            qWarning("[Pkcs11Helper] Failed to enumerate slot %lu, C_GetSlotInfo failed with %lu %s", id, rv,
                     CKR2Str(rv));
            continue;
        }
        if (!(info.flags & CKF_TOKEN_PRESENT))
            continue;
        CK_TOKEN_INFO token{};
        rv = m_fn.C_GetTokenInfo(id, &token);
        if (rv == kTokenNotRecognized) {
            qWarning("[Pkcs11Helper] Token in slot %lu not recognized", id);
            continue;
        }
        if (rv != CKR_OK) {
            qWarning("[Pkcs11Helper] Failed to enumerate token in slot %lu, C_GetTokenInfo failed with %lu %s", id, rv,
                     CKR2Str(rv));
            continue;
        }
        if ((token.flags & CKF_TOKEN_INITIALIZED) && fieldText(token.label, sizeof token.label) == wanted) {
            slot = id;
            return true;
        }
    }
    return false;
}

bool CP11Facade::EnumerateMechanisms(CK_SLOT_ID slot, QList<CMechanismInfo>& out)
{
    CK_ULONG count = 0;
    CK_RV rv = m_fn.C_GetMechanismList(slot, nullptr, &count);
    if (rv != CKR_OK) {
        qCritical("[Pkcs11Helper] C_GetMechanismList count failed with %lu %s", rv, CKR2Str(rv));
        return false;
    }
    std::vector<CK_MECHANISM_TYPE> types;
    try {
        types.resize(count);
    } catch (const std::bad_alloc&) {
        qCritical("[Pkcs11Helper] Failed to get mechanisms on slot %lu. Out of memory.", slot);
        return false;
    }
    rv = m_fn.C_GetMechanismList(slot, types.data(), &count);
    if (rv != CKR_OK) {
        qCritical("[Pkcs11Helper] C_GetMechanismList failed with %lu %s", rv, CKR2Str(rv));
        return false;
    }
    for (CK_ULONG i = 0; i < count && i < types.size(); ++i) {
        CK_MECHANISM_INFO info{};
        if (m_fn.C_GetMechanismInfo(slot, types[i], &info) == CKR_OK)
            out.append(CMechanismInfo{types[i], info.ulMinKeySize, info.ulMaxKeySize, info.flags});
    }
    return true;
}

bool CP11Facade::EnumerateObjects(QList<CObjectDescr>& out)
{
    if (!m_session) {
        qCritical("[Pkcs11Helper] EnumerateObjects rejected. Invalid session");
        return false;
    }
    CK_RV rv = m_fn.C_FindObjectsInit(m_session, nullptr, 0);
    if (rv != CKR_OK) {
        qCritical("[Pkcs11Helper] C_FindObjectsInit failed with %lu %s", rv, CKR2Str(rv));
        return false;
    }
    for (;;) {
        CK_OBJECT_HANDLE handles[kFindBatch];
        CK_ULONG found = 0;
        rv = m_fn.C_FindObjects(m_session, handles, kFindBatch, &found);
        if (rv != CKR_OK) {
            qCritical("[Pkcs11Helper] C_FindObjects failed with %lu %s", rv, CKR2Str(rv));
            m_fn.C_FindObjectsFinal(m_session);
            return false;
        }
        if (found == 0)
            break;
        for (CK_ULONG i = 0; i < found && i < kFindBatch; ++i) {
            CObjectDescr object;
            object.handle = handles[i];
            CK_OBJECT_CLASS objectClass = 0;
            CK_ATTRIBUTE classAttribute{CKA_CLASS, &objectClass, sizeof objectClass};
            rv = m_fn.C_GetAttributeValue(m_session, handles[i], &classAttribute, 1);
            if (rv == CKR_OK)
                object.objectClass = objectClass;
            else
                qWarning("[Pkcs11Helper] C_GetAttributeValue(Class) failed with %lu %s", rv, CKR2Str(rv));
            rv = ReadObjectAttribute(handles[i], CKA_ID, object.id);
            if (rv != CKR_OK)
                qWarning("[Pkcs11Helper] C_GetAttributeValue(Id) failed with %lu %s", rv, CKR2Str(rv));
            rv = ReadObjectAttribute(handles[i], CKA_LABEL, object.label);
            if (rv != CKR_OK)
                qWarning("[Pkcs11Helper] C_GetAttributeValue(Label) failed with %lu %s", rv, CKR2Str(rv));
            out.append(object);
        }
    }
    m_fn.C_FindObjectsFinal(m_session);
    return true;
}

} // namespace keysmith
