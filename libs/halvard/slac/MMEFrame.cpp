#include "halvard/MMEFrame.h"

#include <algorithm>
#include <iterator>

namespace {

using P = MMEFrame::Params;

struct Field
{
    uint8_t offset;
    uint8_t width;
    P id;
};

// Where the variable part of a message sits and how its count is read.
enum class Variable : uint8_t { None, Groups8, Groups16, AmpMap };

struct MmeLayout
{
    MMEFrame::MMType type;
    uint8_t fixedBody;       // body bytes before the variable part
    Variable variable;
    uint8_t countAt;         // MME offset of the count (with the header)
    std::vector<Field> fields;
};

const std::vector<Field> kSlacMatch = {{0, 1, P::APPLICATION_TYPE}, {1, 1, P::SECURITY_TYPE}, {2, 2, P::MVF_LENGTH},
                                       {4, 17, P::PEV_ID}, {21, 6, P::PEV_MAC}, {27, 17, P::EVSE_ID},
                                       {44, 6, P::EVSE_MAC}, {50, 8, P::RUN_ID}, {58, 8, P::RESERVED}};

std::vector<Field> withMatchKeys()
{
    auto fields = kSlacMatch;
    fields.push_back({66, 8, P::NID});
    fields.push_back({74, 16, P::NMK});
    return fields;
}

const std::vector<MmeLayout>& layouts()
{
    static const std::vector<MmeLayout> table = {
        {MMEFrame::CM_SET_KEY_REQ, 41, Variable::None, 0,
         {{0, 1, P::KEY_TYPE}, {1, 4, P::MY_NONCE}, {5, 4, P::YOUR_NONCE}, {9, 1, P::PID}, {10, 2, P::PRN},
          {12, 1, P::PMN}, {13, 1, P::CCO_CAPABILITY}, {14, 7, P::NID}, {21, 1, P::NEW_EKS}, {22, 16, P::NEW_KEY},
          {38, 3, P::RESERVED}}},
        {MMEFrame::CM_SET_KEY_CNF, 14, Variable::None, 0,
         {{0, 1, P::RESULT_SET_KEY}, {1, 4, P::MY_NONCE}, {5, 4, P::YOUR_NONCE}, {9, 1, P::PID}, {10, 2, P::PRN},
          {12, 1, P::PMN}, {13, 1, P::CCO_CAPABILITY}}},
        {MMEFrame::CM_AMP_MAP_REQ, 2, Variable::AmpMap, 5, {{0, 2, P::AMLEN}}},
        {MMEFrame::CM_AMP_MAP_CNF, 1, Variable::None, 0, {{0, 1, P::RES_TYPE}}},
        {MMEFrame::CM_SLAC_PARM_REQ, 11, Variable::None, 0,
         {{0, 1, P::APPLICATION_TYPE}, {1, 1, P::SECURITY_TYPE}, {2, 8, P::RUN_ID}}},
        // The last body byte is not a field: it goes out as the zero the buffer holds.
        {MMEFrame::CM_SLAC_PARM_CNF, 26, Variable::None, 0,
         {{0, 6, P::M_SOUND_TARGET}, {6, 1, P::NUM_SOUNDS}, {7, 1, P::TIME_OUT}, {8, 1, P::RESP_TYPE},
          {9, 6, P::FORWARDING_STA}, {15, 1, P::APPLICATION_TYPE}, {16, 1, P::SECURITY_TYPE}, {17, 8, P::RUN_ID}}},
        {MMEFrame::CM_START_ATTEN_CHAR_IND, 19, Variable::None, 0,
         {{0, 1, P::APPLICATION_TYPE}, {1, 1, P::SECURITY_TYPE}, {2, 1, P::NUM_SOUNDS}, {3, 1, P::TIME_OUT},
          {4, 1, P::RESP_TYPE}, {5, 6, P::FORWARDING_STA}, {11, 8, P::RUN_ID}}},
        {MMEFrame::CM_ATTEN_CHAR_IND, 52, Variable::Groups8, 56,
         {{0, 1, P::APPLICATION_TYPE}, {1, 1, P::SECURITY_TYPE}, {2, 6, P::SOURCE_ADDRESS}, {8, 8, P::RUN_ID},
          {16, 17, P::SOURCE_ID}, {33, 17, P::RESP_ID}, {50, 1, P::NUM_SOUNDS}, {51, 1, P::NUM_GROUPS}}},
        {MMEFrame::CM_ATTEN_CHAR_RSP, 51, Variable::None, 0,
         {{0, 1, P::APPLICATION_TYPE}, {1, 1, P::SECURITY_TYPE}, {2, 6, P::SOURCE_ADDRESS}, {8, 8, P::RUN_ID},
          {16, 17, P::SOURCE_ID}, {33, 17, P::RESP_ID}, {50, 1, P::RESULT_ATTEN}}},
        {MMEFrame::CM_MNBC_SOUND_IND, 52, Variable::None, 0,
         {{0, 1, P::APPLICATION_TYPE}, {1, 1, P::SECURITY_TYPE}, {2, 17, P::SENDER_ID}, {19, 1, P::CNT},
          {20, 8, P::RUN_ID}, {28, 8, P::RESERVED}, {36, 16, P::RND}}},
        {MMEFrame::CM_VALIDATE_REQ, 3, Variable::None, 0,
         {{0, 1, P::SIGNAL_TYPE}, {1, 1, P::TIMER}, {2, 1, P::RESULT_VALIDATE}}},
        {MMEFrame::CM_VALIDATE_CNF, 3, Variable::None, 0,
         {{0, 1, P::SIGNAL_TYPE}, {1, 1, P::TOGGLE_NUM}, {2, 1, P::RESULT_VALIDATE}}},
        {MMEFrame::CM_SLAC_MATCH_REQ, 66, Variable::None, 0, kSlacMatch},
        {MMEFrame::CM_SLAC_MATCH_CNF, 90, Variable::None, 0, withMatchKeys()},
        {MMEFrame::CM_ATTEN_PROFILE_IND, 8, Variable::Groups8, 11,
         {{0, 6, P::PEV_MAC}, {6, 1, P::NUM_GROUPS}, {7, 1, P::RESERVED}}},
        {MMEFrame::VS_SET_KEY_REQ, 43, Variable::None, 0,
         {{0, 3, P::OUI}, {3, 1, P::EKS}, {4, 16, P::NMK}, {20, 1, P::PEKS}, {21, 6, P::RDA}, {27, 16, P::DAK}}},
        {MMEFrame::VS_SET_KEY_CNF, 43, Variable::None, 0, {{0, 3, P::OUI}, {3, 1, P::MSTATUS}, {4, 39, P::RESERVED}}},
        {MMEFrame::VS_PL_LNK_STATUS_REQ, 3, Variable::None, 0, {{0, 3, P::OUI}}},
        {MMEFrame::VS_PL_LNK_STATUS_CNF, 5, Variable::None, 0,
         {{0, 3, P::OUI}, {3, 1, P::MSTATUS}, {4, 1, P::LINK_STATUS}}},
        {MMEFrame::VS_ATTEN_CHAR_IND, 19, Variable::Groups16, 12,
         {{0, 3, P::OUI}, {3, 6, P::PEV_MAC}, {9, 2, P::NUM_GROUPS}, {11, 1, P::VS_ATTEN_BYTE}, {12, 7, P::RESERVED}}},
    };
    return table;
}

const MmeLayout* findLayout(uint16_t type)
{
    for (const MmeLayout& layout : layouts())
        if (layout.type == type)
            return &layout;
    return nullptr;
}

MMEFrame::FrameType frameTypeOf(uint16_t type)
{
    return (type & 0xF000) == 0xA000 ? MMEFrame::FrameTypeVendor : MMEFrame::FrameTypeHomePlug;
}

uint32_t headerLength(MMEFrame::FrameType frameType)
{
    return frameType == MMEFrame::FrameTypeHomePlug ? 5 : 3;
}

size_t variableBytes(const MmeLayout& layout, uint16_t count)
{
    switch (layout.variable) {
    case Variable::None:
        return 0;
    case Variable::AmpMap:
        return (size_t(count) + 1) / 2;
    default:
        return count;
    }
}

const uint8_t kOui[] = {0x00, 0xB0, 0x52};

struct Symbol
{
    MMEFrame::Params id;
    uint8_t byte;
    MMEFrame::SymbolicValue value;
};

const Symbol kSymbols[] = {
    {P::APPLICATION_TYPE, 0x00, MMEFrame::ApplicationTypePevEvse},
    {P::SECURITY_TYPE, 0x00, MMEFrame::SecurityNone},
    {P::SECURITY_TYPE, 0x01, MMEFrame::SecurityPublicKey},
    {P::RESP_TYPE, 0x00, MMEFrame::RespTypeOther},
    {P::RESP_TYPE, 0x01, MMEFrame::RespTypeHle},
    {P::RESULT_VALIDATE, 0x00, MMEFrame::ValidateNotReady},
    {P::RESULT_VALIDATE, 0x01, MMEFrame::ValidateReady},
    {P::RESULT_VALIDATE, 0x02, MMEFrame::Success},
    {P::RESULT_VALIDATE, 0x03, MMEFrame::ValidateFailure},
    {P::RESULT_VALIDATE, 0x04, MMEFrame::ValidateNotRequired},
    {P::RESULT_ATTEN, 0x00, MMEFrame::Success},
    {P::MSTATUS, 0x00, MMEFrame::Success},
    {P::SIGNAL_TYPE, 0x00, MMEFrame::SignalTypeZero},
    {P::PEKS, 0x00, MMEFrame::PeksDestinationKey},
    {P::PEKS, 0x0F, MMEFrame::PeksNmk},
    {P::MSTATUS, 0x10, MMEFrame::ModemStatus10},
    {P::MSTATUS, 0x11, MMEFrame::ModemStatus11},
    {P::MSTATUS, 0x12, MMEFrame::ModemStatus12},
    {P::MSTATUS, 0x13, MMEFrame::ModemStatus13},
    {P::MSTATUS, 0x14, MMEFrame::ModemStatus14},
    {P::MSTATUS, 0x15, MMEFrame::ModemStatus15},
    {P::KEY_TYPE, 0x00, MMEFrame::KeyType0},
    {P::KEY_TYPE, 0x01, MMEFrame::KeyTypeNmk},
    {P::KEY_TYPE, 0x02, MMEFrame::KeyType2},
    {P::KEY_TYPE, 0x03, MMEFrame::KeyType3},
    {P::KEY_TYPE, 0x04, MMEFrame::KeyType4},
    {P::KEY_TYPE, 0x05, MMEFrame::KeyType5},
    {P::LINK_STATUS, 0xFF, MMEFrame::LinkUnknown},
    {P::LINK_STATUS, 0x00, MMEFrame::LinkDown},
    {P::LINK_STATUS, 0x01, MMEFrame::LinkUp},
    {P::RES_TYPE, 0x00, MMEFrame::AmpMapAccepted},
    {P::RES_TYPE, 0x01, MMEFrame::AmpMapRefused},
};

} // namespace

MMELayoutFrame::MMELayoutFrame(MMType type, const uint8_t* buffer, size_t length, uint16_t count)
    : MMEFrame(type, frameTypeOf(type)), m_count(count)
{
    const MmeLayout* layout = findLayout(type);
    if (!layout)
        return;
    const size_t groups = layout->variable == Variable::AmpMap ? 0 : variableBytes(*layout, count);
    if (!buffer) {
        for (const Field& field : layout->fields)
            AddParameter(field.id, field.width);
        PadTo(layout->fixedBody);
        if (layout->variable == Variable::AmpMap) {
            SetParameter(P::AMLEN, std::vector<uint8_t>{uint8_t(count & 0xFF), uint8_t(count >> 8)});
            AddParameter(P::AMDATA, variableBytes(*layout, count));
        } else if (layout->variable != Variable::None) {
            size_t size = 0;
            uint8_t* n = const_cast<uint8_t*>(ParameterData(P::NUM_GROUPS, size));
            n[0] = uint8_t(count & 0xFF);
            if (size > 1)
                n[1] = uint8_t(count >> 8);
            AddGroups(groups);
        }
        if (BodyLength() == layout->fixedBody + variableBytes(*layout, count))
            MarkValid();
        return;
    }
    const size_t header = GetHeaderLength();
    if (length < header + layout->fixedBody + variableBytes(*layout, count))
        return;
    for (const Field& field : layout->fields)
        ReadParameter(buffer, field.offset, field.width, field.id);
    PadTo(layout->fixedBody);
    if (layout->variable == Variable::AmpMap)
        ReadParameter(buffer, layout->fixedBody, variableBytes(*layout, count), P::AMDATA);
    else if (groups) {
        AddGroups(groups);
        for (size_t g = 0; g < groups; ++g)
            SetAAG(g, buffer[header + layout->fixedBody + g]);
    }
    if (BodyLength() == layout->fixedBody + variableBytes(*layout, count))
        MarkValid();
}

uint32_t MMELayoutFrame::GetLength() const
{
    const MmeLayout* layout = findLayout(GetMMType());
    if (!layout)
        return 0;
    return GetHeaderLength() + uint32_t(BodyLength());
}

bool MMEFrame::ReadTypeAndCount(const uint8_t* buffer, size_t length, MMType& type, uint16_t& count)
{
    if (!buffer || length < 3)
        return false;
    const MmeLayout* layout = findLayout(uint16_t(buffer[1] | (buffer[2] << 8)));
    if (!layout)
        return false;
    count = 0;
    if (layout->variable != Variable::None) {
        const bool wide = layout->variable != Variable::Groups8;
        if (layout->countAt + (wide ? 1u : 0u) >= length)
            return false;
        count = buffer[layout->countAt];
        if (wide)
            count = uint16_t(count | (buffer[layout->countAt + 1] << 8));
    }
    type = layout->type;
    return true;
}

bool MMEFrame::CreateFromBuffer(MMEFrame** frame, const uint8_t* buffer, size_t length)
{
    *frame = nullptr;
    MMType type;
    uint16_t count = 0;
    if (!ReadTypeAndCount(buffer, length, type, count))
        return false;
    auto* parsed = new MMELayoutFrame(type, buffer, length, count);
    if (!parsed->IsValid()) {
        delete parsed;
        return false;
    }
    *frame = parsed;
    return true;
}

MMEFrame* MMEFrame::CreateEmpty(MMType type, uint16_t count)
{
    if (!findLayout(type))
        return nullptr;
    auto* frame = new MMELayoutFrame(type, nullptr, 0, count);
    if (!frame->IsValid()) {
        delete frame;
        return nullptr;
    }
    // Vendor messages always carry the modem maker's OUI.
    if (frame->GetFrameType() == FrameTypeVendor)
        frame->SetParameter(P::OUI, std::vector<uint8_t>(std::begin(kOui), std::end(kOui)));
    return frame;
}

uint32_t MMEFrame::GetHeaderLength() const
{
    if (m_frameType != FrameTypeHomePlug && m_frameType != FrameTypeVendor)
        return UINT32_MAX;
    return headerLength(m_frameType);
}

bool MMEFrame::Reserve(size_t size, uint16_t& offset)
{
    if (m_overflow || size > kMaxBody - m_used) {
        m_overflow = true;
        return false;
    }
    offset = m_used;
    m_used = uint16_t(m_used + size);
    return true;
}

void MMEFrame::AddParameter(Params id, size_t size)
{
    uint16_t offset = 0;
    if (m_fieldCount == kMaxFields || m_groupCount || !Reserve(size, offset)) {
        m_overflow = true;
        return;
    }
    m_fields[m_fieldCount++] = Slot{id, offset, uint16_t(size)};
    std::fill_n(m_bytes.begin() + offset, size, 0);
}

void MMEFrame::AddGroups(size_t count)
{
    uint16_t offset = 0;
    if (m_groupCount || !Reserve(count, offset))
        return;
    m_groupsAt = offset;
    m_groupCount = uint16_t(count);
    std::fill_n(m_bytes.begin() + offset, count, 0);
}

void MMEFrame::PadTo(size_t bodyLength)
{
    uint16_t offset = 0;
    if (bodyLength > m_used && Reserve(bodyLength - m_used, offset))
        std::fill_n(m_bytes.begin() + offset, bodyLength - offset, 0);
}

const MMEFrame::Slot* MMEFrame::FindField(Params id) const
{
    for (size_t i = 0; i < m_fieldCount; ++i)
        if (m_fields[i].id == id)
            return &m_fields[i];
    return nullptr;
}

const uint8_t* MMEFrame::ParameterData(Params id, size_t& size) const
{
    if (const Slot* f = FindField(id)) {
        size = f->size;
        return m_bytes.data() + f->offset;
    }
    if (id == P::AAG && m_groupCount) {
        size = 1;
        return m_bytes.data() + m_groupsAt;
    }
    size = 0;
    return nullptr;
}

uint8_t MMEFrame::GetByte(Params id) const
{
    size_t size = 0;
    const uint8_t* data = ParameterData(id, size);
    return size ? data[0] : 0;
}

bool MMEFrame::ParameterIsZero(Params id) const
{
    size_t size = 0;
    const uint8_t* data = ParameterData(id, size);
    return std::all_of(data, data + size, [](uint8_t b) { return b == 0; });
}

std::vector<uint8_t> MMEFrame::GetParameter(Params id) const
{
    size_t size = 0;
    const uint8_t* data = ParameterData(id, size);
    return data ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>{};
}

bool MMEFrame::GetParameterByIndex(size_t index, Params& id, std::vector<uint8_t>& bytes) const
{
    if (index < m_fieldCount) {
        const Slot& f = m_fields[index];
        id = f.id;
        bytes.assign(m_bytes.begin() + f.offset, m_bytes.begin() + f.offset + f.size);
        return true;
    }
    if (index - m_fieldCount < m_groupCount) {
        id = P::AAG;
        bytes.assign(1, m_bytes[m_groupsAt + index - m_fieldCount]);
        return true;
    }
    return false;
}

// A field keeps its width: shorter values are padded with zeros, longer ones cut.
void MMEFrame::SetParameter(Params id, const std::vector<uint8_t>& bytes)
{
    const Slot* f = FindField(id);
    if (!f)
        return;
    const size_t n = std::min<size_t>(f->size, bytes.size());
    std::copy_n(bytes.begin(), n, m_bytes.begin() + f->offset);
    std::fill_n(m_bytes.begin() + f->offset + n, f->size - n, 0);
}

void MMEFrame::SetParameter(Params id, uint8_t byte)
{
    const Slot* f = FindField(id);
    if (!f || !f->size)
        return;
    m_bytes[f->offset] = byte;
    std::fill_n(m_bytes.begin() + f->offset + 1, f->size - 1, 0);
}

void MMEFrame::SetParameter(Params id, SymbolicValue value)
{
    SetParameter(id, GetByteValue(id, value));
}

void MMEFrame::ReadParameter(const uint8_t* buffer, size_t offset, size_t size, Params id)
{
    AddParameter(id, size);
    if (const Slot* f = FindField(id))
        if (f == &m_fields[m_fieldCount - 1] && !m_overflow)
            std::copy_n(buffer + GetHeaderLength() + offset, size, m_bytes.begin() + f->offset);
}

uint8_t MMEFrame::GetAAG(size_t group) const
{
    return group < m_groupCount ? m_bytes[m_groupsAt + group] : 255;
}

void MMEFrame::SetAAG(size_t group, uint8_t value)
{
    if (group < m_groupCount)
        m_bytes[m_groupsAt + group] = value;
}

uint8_t MMEFrame::GetAmpMapEntry(size_t index) const
{
    size_t size = 0;
    const uint8_t* data = ParameterData(P::AMDATA, size);
    if (!data || index / 2 >= size)
        return 255;
    const uint8_t byte = data[index / 2];
    const uint8_t nibble = (index % 2 == 0) ? (byte >> 4) : (byte & 0x0F);
    return uint8_t((nibble + 25) * 2);
}

void MMEFrame::SetAmpMapEntry(size_t index, unsigned dB)
{
    if (dB < 50)
        return;
    const Slot* f = FindField(P::AMDATA);
    if (!f || index / 2 >= f->size)
        return;
    const uint8_t nibble = uint8_t((dB / 2 + 7) % 16);
    uint8_t& byte = m_bytes[f->offset + index / 2];
    byte = (index % 2 == 0) ? uint8_t((byte & 0x0F) | (nibble << 4)) : uint8_t((byte & 0xF0) | nibble);
}

MMEFrame::SymbolicValue MMEFrame::GetSymbolicValue(Params id, uint8_t byte)
{
    for (const Symbol& s : kSymbols)
        if (s.id == id && s.byte == byte)
            return s.value;
    return Unknown;
}

uint8_t MMEFrame::GetByteValue(Params id, SymbolicValue value)
{
    for (const Symbol& s : kSymbols)
        if (s.id == id && s.value == value)
            return s.byte;
    return id == P::LINK_STATUS ? 0xFF : 0x00;
}

uint8_t MMEFrame::GetUnit(Params id)
{
    return id == P::TIME_OUT ? 1 : id == P::AAG ? 2 : 0;
}

bool MMEFrame::SerializeToBuffer(uint8_t* destination, size_t capacity) const
{
    const size_t header = GetHeaderLength();
    if (header + m_used > capacity)
        return false;
    if (m_frameType == FrameTypeHomePlug)
        destination[0] = 0x01;
    destination[1] = uint8_t(m_type & 0xFF);
    destination[2] = uint8_t(m_type >> 8);
    std::copy_n(m_bytes.begin(), m_used, destination + header);
    return true;
}

bool MMEFrame::VectorsEqual(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    return a == b;
}

bool MMEFrame::VectorIsZero(const std::vector<uint8_t>& v)
{
    return std::all_of(v.begin(), v.end(), [](uint8_t b) { return b == 0; });
}
