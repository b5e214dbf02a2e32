// HomePlug management messages (ethertype 0x88E1): SLAC, key and amplitude-map messages and
// the modem's vendor-specific ones. A message is an ordered list of parameters in wire order.
#pragma once

#include <cstddef>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

class MMEFrame
{
public:
    enum MMType : uint16_t {
        CM_SET_KEY_REQ = 0x6008,
        CM_SET_KEY_CNF = 0x6009,
        CM_AMP_MAP_REQ = 0x601C,
        CM_AMP_MAP_CNF = 0x601D,
        CM_SLAC_PARM_REQ = 0x6064,
        CM_SLAC_PARM_CNF = 0x6065,
        CM_START_ATTEN_CHAR_IND = 0x606A,
        CM_ATTEN_CHAR_IND = 0x606E,
        CM_ATTEN_CHAR_RSP = 0x606F,
        CM_MNBC_SOUND_IND = 0x6076,
        CM_VALIDATE_REQ = 0x6078,
        CM_VALIDATE_CNF = 0x6079,
        CM_SLAC_MATCH_REQ = 0x607C,
        CM_SLAC_MATCH_CNF = 0x607D,
        CM_ATTEN_PROFILE_IND = 0x6086,
        VS_SET_KEY_REQ = 0xA050,
        VS_SET_KEY_CNF = 0xA051,
        VS_PL_LNK_STATUS_REQ = 0xA0B8,
        VS_PL_LNK_STATUS_CNF = 0xA0B9,
        VS_ATTEN_CHAR_IND = 0xA14E,
    };

    enum FrameType : uint8_t { FrameTypeHomePlug = 0, FrameTypeVendor = 1 };

    enum Params : uint8_t {
        APPLICATION_TYPE = 0, SECURITY_TYPE = 1, RUN_ID = 2, UNUSED_3 = 3, M_SOUND_TARGET = 4,
        NUM_SOUNDS = 5, TIME_OUT = 6, RESP_TYPE = 7, FORWARDING_STA = 8, SOURCE_ADDRESS = 9,
        SOURCE_ID = 10, RESP_ID = 11, RESULT_ATTEN = 12, RESULT_VALIDATE = 13, SENDER_ID = 14,
        CNT = 15, RND = 16, SIGNAL_TYPE = 17, TIMER = 18, TOGGLE_NUM = 19, MVF_LENGTH = 20,
        PEV_ID = 21, PEV_MAC = 22, EVSE_ID = 23, EVSE_MAC = 24, NID = 25, NMK = 26, OUI = 27,
        NUM_GROUPS = 28, VS_ATTEN_BYTE = 29, RESERVED = 30, AAG = 31, EKS = 32, PEKS = 33,
        RDA = 34, DAK = 35, MSTATUS = 36, LINK_STATUS = 37, KEY_TYPE = 38, MY_NONCE = 39,
        YOUR_NONCE = 40, PID = 41, PRN = 42, PMN = 43, CCO_CAPABILITY = 44, NEW_EKS = 45,
        NEW_KEY = 46, RESULT_SET_KEY = 47, AMLEN = 48, AMDATA = 49, RES_TYPE = 50,
    };

    enum SymbolicValue : uint8_t {
        Unknown = 0,
        ApplicationTypePevEvse = 1,
        SecurityNone = 2, SecurityPublicKey = 3,
        RespTypeOther = 4, RespTypeHle = 5,
        ValidateNotReady = 6, ValidateReady = 7, Success = 8, ValidateFailure = 9, ValidateNotRequired = 10,
        SignalTypeZero = 11,
        PeksDestinationKey = 12, PeksNmk = 13,
        ModemStatus10 = 14, ModemStatus11 = 15, ModemStatus12 = 16, ModemStatus13 = 17,
        ModemStatus14 = 18, ModemStatus15 = 19,
        KeyType0 = 20, KeyTypeNmk = 21, KeyType2 = 22, KeyType3 = 23, KeyType4 = 24, KeyType5 = 25,
        LinkUnknown = 26, LinkDown = 27, LinkUp = 28,
        AmpMapAccepted = 29, AmpMapRefused = 30,
    };

    static constexpr size_t kEthernetHeader = 14;
    static constexpr uint16_t kEtherType = 0x88E1;

    MMEFrame(MMType type, FrameType frameType) : m_type(type), m_frameType(frameType) {}
    virtual ~MMEFrame() = default;
    // Whole MME length including the header.
    virtual uint32_t GetLength() const { return 0; }

    // Parses one MME (the Ethernet payload). On success *frame is a new object owned by the caller.
    static bool CreateFromBuffer(MMEFrame** frame, const uint8_t* buffer, size_t length);
    // Type and count of a message with a layout, for parsing into an object of the caller's.
    static bool ReadTypeAndCount(const uint8_t* buffer, size_t length, MMType& type, uint16_t& count);
    // A message of the type with every field present and zero; count is the number of groups or
    // map entries of the variable messages. Null for a type that has no layout.
    static MMEFrame* CreateEmpty(MMType type, uint16_t count = 0);

    MMType GetMMType() const { return m_type; }
    FrameType GetFrameType() const { return m_frameType; }
    bool IsValid() const { return m_valid; }
    uint32_t GetHeaderLength() const;

    std::vector<uint8_t> GetParameter(Params id) const;
    // The parameter's bytes in place (null when absent) and its first byte (0 when absent).
    const uint8_t* ParameterData(Params id, size_t& size) const;
    uint8_t GetByte(Params id) const;
    bool ParameterIsZero(Params id) const;
    bool GetParameterByIndex(size_t index, Params& id, std::vector<uint8_t>& bytes) const;
    size_t GetParameterCount() const { return m_fieldCount + m_groupCount; }
    void SetParameter(Params id, const std::vector<uint8_t>& bytes);
    void SetParameter(Params id, uint8_t byte);
    void SetParameter(Params id, SymbolicValue value);
    void ReadParameter(const uint8_t* buffer, size_t offset, size_t size, Params id);
    // Fields of a layout; the groups of attenuation values follow them as one run of bytes.
    void AddParameter(Params id, size_t size);
    void AddGroups(size_t count);
    // Body bytes of a layout that are no field: zero.
    void PadTo(size_t bodyLength);

    uint8_t GetAAG(size_t group) const;
    void SetAAG(size_t group, uint8_t value);
    uint8_t GetAmpMapEntry(size_t index) const;
    void SetAmpMapEntry(size_t index, unsigned dB);

    static SymbolicValue GetSymbolicValue(Params id, uint8_t byte);
    static uint8_t GetByteValue(Params id, SymbolicValue value);
    static uint8_t GetUnit(Params id);

    // Writes header and parameters; false (nothing written) when they do not fit the capacity.
    bool SerializeToBuffer(uint8_t* destination, size_t capacity) const;

    static bool VectorsEqual(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);
    static bool VectorIsZero(const std::vector<uint8_t>& v);

protected:
    void MarkValid() { m_valid = true; }
    size_t BodyLength() const { return m_used; }

    // Fixed storage: parsing a message allocates nothing.
    static constexpr size_t kMaxFields = 16;
    // Beyond one Ethernet frame (1500 bytes) with room to spare; longer messages do not parse.
    static constexpr size_t kMaxBody = 2048;
    struct Slot { Params id; uint16_t offset; uint16_t size; };

private:
    const Slot* FindField(Params id) const;
    bool Reserve(size_t size, uint16_t& offset);

    MMType m_type;
    FrameType m_frameType;
    bool m_valid = false;
    bool m_overflow = false;
    uint8_t m_fieldCount = 0;
    uint16_t m_groupsAt = 0, m_groupCount = 0, m_used = 0;
    std::array<Slot, kMaxFields> m_fields{};
    std::array<uint8_t, kMaxBody> m_bytes{};
};

// One class per message: a parsing constructor (buffer, length, and for the variable messages
// the count) and its length. The layouts themselves sit in one table in MMEFrame.cpp.
class MMELayoutFrame : public MMEFrame
{
public:
    // buffer == nullptr builds the message with every field zero.
    MMELayoutFrame(MMType type, const uint8_t* buffer, size_t length, uint16_t count);
    uint32_t GetLength() const override;
    uint16_t GetCount() const { return m_count; }

private:
    uint16_t m_count;
};

#define HALVARD_MME_CLASS(Name, Type)                                                      \
    class Name : public MMELayoutFrame                                                     \
    {                                                                                      \
    public:                                                                                \
        Name(const uint8_t* buffer, size_t length, uint16_t count = 0)                     \
            : MMELayoutFrame(Type, buffer, length, count) {}                               \
    };
HALVARD_MME_CLASS(MME_CM_Set_Key_Req, CM_SET_KEY_REQ)
HALVARD_MME_CLASS(MME_CM_Set_Key_Cnf, CM_SET_KEY_CNF)
HALVARD_MME_CLASS(MME_CM_Amp_Map_Req, CM_AMP_MAP_REQ)
HALVARD_MME_CLASS(MME_CM_Amp_Map_Cnf, CM_AMP_MAP_CNF)
HALVARD_MME_CLASS(MME_CM_Slac_Parm_Req, CM_SLAC_PARM_REQ)
HALVARD_MME_CLASS(MME_CM_Slac_Parm_Cnf, CM_SLAC_PARM_CNF)
HALVARD_MME_CLASS(MME_CM_Start_Atten_Char_Ind, CM_START_ATTEN_CHAR_IND)
HALVARD_MME_CLASS(MME_CM_Atten_Char_Ind, CM_ATTEN_CHAR_IND)
HALVARD_MME_CLASS(MME_CM_Atten_Char_Rsp, CM_ATTEN_CHAR_RSP)
HALVARD_MME_CLASS(MME_CM_MNBC_Sound_Ind, CM_MNBC_SOUND_IND)
HALVARD_MME_CLASS(MME_CM_Validate_Req, CM_VALIDATE_REQ)
HALVARD_MME_CLASS(MME_CM_Validate_Cnf, CM_VALIDATE_CNF)
HALVARD_MME_CLASS(MME_CM_SLAC_Match_Req, CM_SLAC_MATCH_REQ)
HALVARD_MME_CLASS(MME_CM_SLAC_Match_Cnf, CM_SLAC_MATCH_CNF)
HALVARD_MME_CLASS(MME_CM_Atten_Profile_Ind, CM_ATTEN_PROFILE_IND)
HALVARD_MME_CLASS(MME_VS_Set_Key_Req, VS_SET_KEY_REQ)
HALVARD_MME_CLASS(MME_VS_Set_Key_Cnf, VS_SET_KEY_CNF)
HALVARD_MME_CLASS(MME_VS_PL_Lnk_Status_Req, VS_PL_LNK_STATUS_REQ)
HALVARD_MME_CLASS(MME_VS_PL_Lnk_Status_Cnf, VS_PL_LNK_STATUS_CNF)
HALVARD_MME_CLASS(MME_VS_Atten_Char, VS_ATTEN_CHAR_IND)
#undef HALVARD_MME_CLASS

// NID of a network membership key (security level 0): five SHA-256 rounds, byte 6 shifted
// right by 4. nmkLength must be 16 and nidLength 7; otherwise nid gets seven zero bytes.
bool SCC_SLAC_CalculateNidFromNmk(const std::vector<uint8_t>& nmk, uint8_t nmkLength, std::vector<uint8_t>& nid,
                                  uint8_t nidLength);
