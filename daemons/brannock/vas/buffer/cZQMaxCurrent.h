#pragma once
// The process-wide buffer of brand-specific BPT current words: the current-limit
// consolidation stores per-phase limits and set points by type, the V2G session takes one
// word per message in round-robin order.

#include "vas/buffer/iBPTCurrentStore.h"

#include <QList>
#include <mutex>
#include <QString>

#include <array>
#include <cstdint>

enum class eZQLimitType : uint8_t {
    Unused = 0,
    Max_Limit_Charging = 1,
    Max_Limit_Discharging = 2,
    Max_Setpoint = 3,
};

struct ZQCurrentItem
{
    uint16_t ZQFormattedMaxCurrent = 0x00FF;
    eZQLimitType type = eZQLimitType::Unused;
};

struct ZQCurrentParam
{
    double value = 0.0;
    bool isLimit = false;
    bool phaseL1 = false;
    bool phaseL2 = false;
    bool phaseL3 = false;
    bool dischargeMode = false;
    bool isDischargeLimit = false;
};

class cZQMaxCurrent
{
public:
    static constexpr int kSlots = 9;

    // The one buffer; created on the first call with that store, later arguments ignored.
    static cZQMaxCurrent& instance(iBPTCurrentStore& store);

    // Replaces the items of one type from per-phase currents (L1, L2, L3) in ampere.
    virtual bool setLimit(eZQLimitType type, const QList<double>& values, bool dischargeMode);
    bool FormatToZQMaxCurrent(ZQCurrentItem& item, const ZQCurrentParam& param) const;
    // The item in a slot (the empty item past the end); with moveIndex the round robin
    // continues after it.
    ZQCurrentItem peekItem(unsigned index, bool moveIndex);
    // The next non-empty item in round-robin order (with limitsOnly: of slots 0-5 only).
    ZQCurrentItem getNextItem(bool limitsOnly);
    static QString limitTypeToString(eZQLimitType type);
    // The per-phase BPT records of the store as an indented JSON array.
    QString getBPTCurrentsJson() const;

    cZQMaxCurrent(const cZQMaxCurrent&) = delete;
    cZQMaxCurrent& operator=(const cZQMaxCurrent&) = delete;

protected:
    explicit cZQMaxCurrent(iBPTCurrentStore& store);
    ~cZQMaxCurrent() = default;

private:
    bool mergeAndStore(const std::array<ZQCurrentItem, 3>& items);

    std::array<ZQCurrentItem, kSlots> m_items;
    unsigned m_readIndex = 0;
    iBPTCurrentStore& m_store;
    std::mutex m_bufferLock;
    std::mutex m_operationLock;
};
