// Test-only Cryptoki module for what SoftHSM cannot be made to do: a failing C_Initialize,
// slot ids 5 and 9, an unrecognised token, a failing C_FindObjects, colliding random ids.
// Behaviour is read from the environment on every call; FakeP11_* expose what was asked.
#include <p11-kit/pkcs11.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Object
{
    CK_OBJECT_HANDLE handle;
    CK_OBJECT_CLASS objectClass;
    std::string id;
    std::string label;
    bool hugeId = false;
};

std::mutex g_mutex;
bool g_initialized = false;
CK_FLAGS g_initFlags = 0;
int g_initCalls = 0;
CK_FLAGS g_lastSessionFlags = 0;
int g_openSessions = 0;
CK_SESSION_HANDLE g_nextSession = 100;
bool g_loggedIn = false;
int g_findCalls = 0;
CK_ULONG g_maxFindCount = 0;
size_t g_findPos = 0;
int g_randomCalls = 0;
std::string g_templates;
std::vector<Object> g_objects;
CK_OBJECT_HANDLE g_nextHandle = 1;

const char* env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

void resetObjects()
{
    g_objects.clear();
    g_nextHandle = 1;
    const std::string taken(50, '\xAA');
    g_objects.push_back({g_nextHandle++, CKO_PRIVATE_KEY, taken, "taken"});
    g_objects.push_back({g_nextHandle++, CKO_PUBLIC_KEY, taken, "taken"});
    for (int i = 3; i <= 22; ++i)
        g_objects.push_back({g_nextHandle++, CKO_DATA, std::string(1, char(i)), "obj" + std::to_string(i)});
    Object odd{g_nextHandle++, CKO_CERTIFICATE, "", ""};
    odd.hugeId = true;
    g_objects.push_back(odd);
}

void pad(unsigned char* field, size_t size, const std::string& text)
{
    std::memset(field, ' ', size);
    std::memcpy(field, text.data(), std::min(size, text.size()));
}

bool slotExists(CK_SLOT_ID slot)
{
    return std::strcmp(env("FAKE_P11_SLOTS"), "none") != 0 && (slot == 5 || slot == 9);
}

std::string hex(const void* data, CK_ULONG length)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (CK_ULONG i = 0; i < length; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0xF];
    }
    return text;
}

std::string describe(CK_ATTRIBUTE_PTR attributes, CK_ULONG count)
{
    std::string text;
    for (CK_ULONG i = 0; i < count; ++i) {
        char type[32];
        std::snprintf(type, sizeof type, "%lx=", attributes[i].type);
        // Booleans and numbers as their value, the rest as hexadecimal bytes.
        if (attributes[i].ulValueLen == sizeof(CK_ULONG) && attributes[i].type != CKA_LABEL
            && attributes[i].type != CKA_ID) {
            CK_ULONG value;
            std::memcpy(&value, attributes[i].pValue, sizeof value);
            text += type + std::to_string(value);
        } else if (attributes[i].ulValueLen == 1) {
            text += type + std::to_string(*static_cast<CK_BBOOL*>(attributes[i].pValue));
        } else {
            text += type + hex(attributes[i].pValue, attributes[i].ulValueLen);
        }
        text += i + 1 < count ? "," : "";
    }
    return text;
}

const CK_ATTRIBUTE* find(CK_ATTRIBUTE_PTR attributes, CK_ULONG count, CK_ATTRIBUTE_TYPE type)
{
    for (CK_ULONG i = 0; i < count; ++i)
        if (attributes[i].type == type)
            return &attributes[i];
    return nullptr;
}

CK_RV Initialize(void* args)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_initCalls;
    g_initFlags = args ? static_cast<CK_C_INITIALIZE_ARGS*>(args)->flags : 0;
    if (*env("FAKE_P11_INIT_RV"))
        return std::strtoul(env("FAKE_P11_INIT_RV"), nullptr, 0);
    if (g_initialized)
        return CKR_CRYPTOKI_ALREADY_INITIALIZED;
    g_initialized = true;
    resetObjects();
    return CKR_OK;
}

CK_RV Finalize(void*)
{
    return CKR_OK;
}

CK_RV GetSlotList(CK_BBOOL, CK_SLOT_ID_PTR list, CK_ULONG_PTR count)
{
    const bool none = std::strcmp(env("FAKE_P11_SLOTS"), "none") == 0;
    const CK_ULONG n = none ? 0 : 2;
    if (!list) {
        *count = n;
        return CKR_OK;
    }
    if (std::strcmp(env("FAKE_P11_SLOTS"), "fill-fails") == 0)
        return CKR_DEVICE_ERROR;
    if (*count < n)
        return CKR_BUFFER_TOO_SMALL;
    if (n) {
        list[0] = 5;
        list[1] = 9;
    }
    *count = n;
    return CKR_OK;
}

CK_RV GetSlotInfo(CK_SLOT_ID slot, CK_SLOT_INFO_PTR info)
{
    if (!slotExists(slot))
        return CKR_SLOT_ID_INVALID;
    pad(info->slotDescription, sizeof info->slotDescription, "fake slot " + std::to_string(slot));
    pad(info->manufacturerID, sizeof info->manufacturerID, "fake maker");
    const bool empty = slot == 5 && std::strcmp(env("FAKE_P11_SLOT5"), "empty") == 0;
    info->flags = empty ? 0 : CKF_TOKEN_PRESENT;
    return CKR_OK;
}

CK_RV GetTokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO_PTR info)
{
    if (!slotExists(slot))
        return CKR_SLOT_ID_INVALID;
    if (slot == 5 && std::strcmp(env("FAKE_P11_SLOT5"), "unrecognized") == 0)
        return CKR_TOKEN_NOT_RECOGNIZED;
    std::memset(info, 0, sizeof *info);
    const std::string label = slot == 9 && *env("FAKE_P11_LABEL") ? env("FAKE_P11_LABEL") : "keysmith";
    pad(info->label, sizeof info->label, label);
    pad(info->manufacturerID, sizeof info->manufacturerID, "fake maker");
    pad(info->model, sizeof info->model, "fake model");
    pad(info->serialNumber, sizeof info->serialNumber, "1");
    info->flags = CKF_RNG | CKF_LOGIN_REQUIRED | CKF_USER_PIN_INITIALIZED;
    if (slot == 9)
        info->flags |= CKF_TOKEN_INITIALIZED;
    return CKR_OK;
}

CK_RV GetMechanismList(CK_SLOT_ID slot, CK_MECHANISM_TYPE_PTR list, CK_ULONG_PTR count)
{
    if (!slotExists(slot))
        return CKR_SLOT_ID_INVALID;
    if (list) {
        list[0] = CKM_EC_KEY_PAIR_GEN;
        list[1] = CKM_ECDSA;
    }
    *count = 2;
    return CKR_OK;
}

CK_RV GetMechanismInfo(CK_SLOT_ID, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR info)
{
    if (type == CKM_ECDSA)
        return CKR_MECHANISM_INVALID;
    info->ulMinKeySize = 256;
    info->ulMaxKeySize = 521;
    info->flags = CKF_GENERATE_KEY_PAIR;
    return CKR_OK;
}

CK_RV OpenSession(CK_SLOT_ID slot, CK_FLAGS flags, void*, CK_NOTIFY, CK_SESSION_HANDLE_PTR session)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!slotExists(slot))
        return CKR_SLOT_ID_INVALID;
    g_lastSessionFlags = flags;
    ++g_openSessions;
    *session = g_nextSession++;
    return CKR_OK;
}

CK_RV CloseSession(CK_SESSION_HANDLE)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (--g_openSessions == 0)
        g_loggedIn = false;
    return CKR_OK;
}

CK_RV CloseAllSessions(CK_SLOT_ID)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_openSessions = 0;
    g_loggedIn = false;
    return CKR_OK;
}

CK_RV Login(CK_SESSION_HANDLE, CK_USER_TYPE, CK_UTF8CHAR_PTR pin, CK_ULONG length)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (*env("FAKE_P11_PIN") && std::string(reinterpret_cast<char*>(pin), length) != env("FAKE_P11_PIN"))
        return CKR_PIN_INCORRECT;
    if (g_loggedIn)
        return CKR_USER_ALREADY_LOGGED_IN;
    g_loggedIn = true;
    return CKR_OK;
}

CK_RV FindObjectsInit(CK_SESSION_HANDLE, CK_ATTRIBUTE_PTR, CK_ULONG)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_findPos = 0;
    return CKR_OK;
}

CK_RV FindObjects(CK_SESSION_HANDLE, CK_OBJECT_HANDLE_PTR handles, CK_ULONG max, CK_ULONG_PTR count)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_findCalls;
    g_maxFindCount = std::max(g_maxFindCount, max);
    if (*env("FAKE_P11_FIND_FAIL") && g_findPos > 0)
        return CKR_DEVICE_ERROR;
    CK_ULONG n = 0;
    while (n < max && g_findPos < g_objects.size())
        handles[n++] = g_objects[g_findPos++].handle;
    *count = n;
    return CKR_OK;
}

CK_RV FindObjectsFinal(CK_SESSION_HANDLE)
{
    return CKR_OK;
}

CK_RV GetAttributeValue(CK_SESSION_HANDLE, CK_OBJECT_HANDLE handle, CK_ATTRIBUTE_PTR attributes, CK_ULONG count)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    const Object* object = nullptr;
    for (const Object& o : g_objects)
        if (o.handle == handle)
            object = &o;
    if (!object)
        return CKR_OBJECT_HANDLE_INVALID;
    for (CK_ULONG i = 0; i < count; ++i) {
        CK_ATTRIBUTE& a = attributes[i];
        std::string value;
        if (a.type == CKA_CLASS) {
            value.assign(reinterpret_cast<const char*>(&object->objectClass), sizeof object->objectClass);
        } else if (a.type == CKA_ID) {
            if (object->hugeId) {
                a.ulValueLen = 0x1000000;
                if (a.pValue)
                    return CKR_BUFFER_TOO_SMALL;
                continue;
            }
            value = object->id;
        } else if (a.type == CKA_LABEL) {
            value = object->label;
        } else {
            a.ulValueLen = CK_UNAVAILABLE_INFORMATION;
            return CKR_ATTRIBUTE_TYPE_INVALID;
        }
        if (a.pValue) {
            if (a.ulValueLen < value.size())
                return CKR_BUFFER_TOO_SMALL;
            std::memcpy(a.pValue, value.data(), value.size());
        }
        a.ulValueLen = value.size();
    }
    return CKR_OK;
}

CK_RV DestroyObject(CK_SESSION_HANDLE, CK_OBJECT_HANDLE handle)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    for (auto it = g_objects.begin(); it != g_objects.end(); ++it) {
        if (it->handle == handle) {
            g_objects.erase(it);
            return CKR_OK;
        }
    }
    return CKR_OBJECT_HANDLE_INVALID;
}

CK_RV GenerateRandom(CK_SESSION_HANDLE, CK_BYTE_PTR buffer, CK_ULONG length)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_randomCalls;
    const std::string mode = env("FAKE_P11_RANDOM");
    if (mode == "fail")
        return CKR_DEVICE_ERROR;
    const int collisions = mode.rfind("collide:", 0) == 0 ? std::atoi(mode.c_str() + 8) : 0;
    for (CK_ULONG i = 0; i < length; ++i)
        buffer[i] = g_randomCalls <= collisions ? 0xAA : static_cast<CK_BYTE>(g_randomCalls * 7 + i);
    return CKR_OK;
}

CK_RV GenerateKeyPair(CK_SESSION_HANDLE, CK_MECHANISM_PTR mechanism, CK_ATTRIBUTE_PTR publicTemplate,
                      CK_ULONG publicCount, CK_ATTRIBUTE_PTR privateTemplate, CK_ULONG privateCount,
                      CK_OBJECT_HANDLE_PTR publicKey, CK_OBJECT_HANDLE_PTR privateKey)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (mechanism->mechanism != CKM_EC_KEY_PAIR_GEN)
        return CKR_MECHANISM_INVALID;
    g_templates = "pub:" + describe(publicTemplate, publicCount) + "|priv:" + describe(privateTemplate, privateCount);
    // As the standard has it: CKA_NEVER_EXTRACTABLE is the token's to set.
    if (*env("FAKE_P11_STRICT") && find(privateTemplate, privateCount, CKA_NEVER_EXTRACTABLE))
        return CKR_ATTRIBUTE_READ_ONLY;
    auto text = [](const CK_ATTRIBUTE* a) {
        return a ? std::string(static_cast<const char*>(a->pValue), a->ulValueLen) : std::string();
    };
    Object pub{g_nextHandle++, CKO_PUBLIC_KEY, text(find(publicTemplate, publicCount, CKA_ID)),
               text(find(publicTemplate, publicCount, CKA_LABEL))};
    Object priv{g_nextHandle++, CKO_PRIVATE_KEY, text(find(privateTemplate, privateCount, CKA_ID)),
                text(find(privateTemplate, privateCount, CKA_LABEL))};
    g_objects.push_back(pub);
    g_objects.push_back(priv);
    *publicKey = pub.handle;
    *privateKey = priv.handle;
    return CKR_OK;
}

CK_FUNCTION_LIST g_functions = [] {
    CK_FUNCTION_LIST list{};
    list.version = {2, 20};
    list.C_Initialize = Initialize;
    list.C_Finalize = Finalize;
    list.C_GetSlotList = GetSlotList;
    list.C_GetSlotInfo = GetSlotInfo;
    list.C_GetTokenInfo = GetTokenInfo;
    list.C_GetMechanismList = GetMechanismList;
    list.C_GetMechanismInfo = GetMechanismInfo;
    list.C_OpenSession = OpenSession;
    list.C_CloseSession = CloseSession;
    list.C_CloseAllSessions = CloseAllSessions;
    list.C_Login = Login;
    list.C_FindObjectsInit = FindObjectsInit;
    list.C_FindObjects = FindObjects;
    list.C_FindObjectsFinal = FindObjectsFinal;
    list.C_GetAttributeValue = GetAttributeValue;
    list.C_DestroyObject = DestroyObject;
    list.C_GenerateRandom = GenerateRandom;
    list.C_GenerateKeyPair = GenerateKeyPair;
    return list;
}();

} // namespace

extern "C" {
__attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list)
{
    *list = &g_functions;
    return CKR_OK;
}
__attribute__((visibility("default"))) CK_FLAGS FakeP11_InitFlags() { return g_initFlags; }
__attribute__((visibility("default"))) int FakeP11_InitCalls() { return g_initCalls; }
__attribute__((visibility("default"))) CK_FLAGS FakeP11_LastSessionFlags() { return g_lastSessionFlags; }
__attribute__((visibility("default"))) int FakeP11_OpenSessions() { return g_openSessions; }
__attribute__((visibility("default"))) int FakeP11_FindCalls() { return g_findCalls; }
__attribute__((visibility("default"))) CK_ULONG FakeP11_MaxFindCount() { return g_maxFindCount; }
__attribute__((visibility("default"))) int FakeP11_RandomCalls() { return g_randomCalls; }
__attribute__((visibility("default"))) int FakeP11_ObjectCount() { return int(g_objects.size()); }
__attribute__((visibility("default"))) const char* FakeP11_Templates() { return g_templates.c_str(); }
__attribute__((visibility("default"))) void FakeP11_AddObject(CK_OBJECT_CLASS objectClass, const char* id,
                                                               const char* label)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_objects.push_back({g_nextHandle++, objectClass, id, label});
}
__attribute__((visibility("default"))) void FakeP11_Reset()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    resetObjects();
    g_findCalls = 0;
    g_maxFindCount = 0;
    g_randomCalls = 0;
    g_templates.clear();
}
}
