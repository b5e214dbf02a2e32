#pragma once
// Thin session holder over a loaded PKCS#11 module. Every failure is logged with its
// return code; results are bool, or the return code where the caller needs it.

#include <p11-kit/pkcs11.h>

#include <QByteArray>
#include <QList>

namespace keysmith {

struct CSlotInfo
{
    CK_SLOT_ID slotId = ~CK_SLOT_ID(0);
    CK_SLOT_INFO slotInfo{};
    CK_TOKEN_INFO tokenInfo{};
    bool hasTokenInfo = false;
};

struct CMechanismInfo
{
    CK_MECHANISM_TYPE type = 0;
    CK_ULONG minKeySize = 0;
    CK_ULONG maxKeySize = 0;
    CK_FLAGS flags = 0;
};

struct CObjectDescr
{
    CK_OBJECT_HANDLE handle = 0;
    CK_OBJECT_CLASS objectClass = 0;
    QByteArray id;
    QByteArray label;
};

class CP11Facade
{
public:
    explicit CP11Facade(CK_FUNCTION_LIST& functions);
    ~CP11Facade();
    CP11Facade(const CP11Facade&) = delete;
    CP11Facade& operator=(const CP11Facade&) = delete;

    bool OpenSession(CK_SLOT_ID slot, bool readWrite);
    void CloseSession();
    // Ends every session of the process on the slot, the PKCS#11 engine's included.
    void CloseAllSessionsOnSlot(CK_SLOT_ID slot);
    bool LoginUser(const char* pin);
    bool GenerateRandom(unsigned char* buffer, CK_ULONG length);
    bool DestroyObject(CK_OBJECT_HANDLE object);
    CK_RV ReadObjectAttribute(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type, QByteArray& out);
    bool GenerateECKeypair(CK_OBJECT_HANDLE& publicKey, CK_OBJECT_HANDLE& privateKey,
                           const QByteArray& label, const QByteArray& id);

    bool GetSlotInfo(CK_SLOT_ID slot, CSlotInfo& out) const;
    bool FindSlotId(CK_SLOT_ID& slot, const char* tokenLabel) const;
    bool Enumerate(QList<CSlotInfo>& out, bool withTokenOnly) const;
    bool EnumerateMechanisms(CK_SLOT_ID slot, QList<CMechanismInfo>& out);
    bool EnumerateObjects(QList<CObjectDescr>& out);

    bool HasSession() const { return m_session != 0; }
    CK_SLOT_ID SessionSlot() const { return m_sessionSlot; }

private:
    bool SlotList(bool withTokenOnly, QList<CK_SLOT_ID>& ids) const;

    CK_FUNCTION_LIST& m_fn;
    CK_SESSION_HANDLE m_session = 0;
    CK_SLOT_ID m_sessionSlot = ~CK_SLOT_ID(0);
};

// Loads and initialises the module once per process and returns its function list; later
// calls return the same list whatever path they pass. Null when loading failed.
CK_FUNCTION_LIST* LoadPkcs11Module(const char* path);

const char* CKR2Str(CK_RV rv);
void dumpSlots(const QList<CSlotInfo>& slotList);

// A blank-padded PKCS#11 text field as text: up to the first zero byte, UTF-8, trimmed.
QString fieldText(const unsigned char* field, size_t size);

} // namespace keysmith
