#include "vas/buffer/cZQMaxCurrent.h"

#include "jsonkeys/jsonkeys_ZQBPT.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cmath>
#include <limits>

namespace {

constexpr double kMaxAmpere = 102.3;
// Its warnings start with this signature, spelled alike whichever compiler built us.
const char* const kFormatSig = "bool cZQMaxCurrent::FormatToZQMaxCurrent(ZQCurrentItem&, const ZQCurrentParam&) const";
constexpr uint16_t kEmptyWord = 0x00FF;
constexpr uint16_t kNegative = 0x0400;
constexpr uint16_t kDischargeMode = 0x0800;
constexpr uint16_t kPhaseL1 = 0x1000;
constexpr uint16_t kPhaseL2 = 0x2000;
constexpr uint16_t kPhaseL3 = 0x4000;
constexpr uint16_t kLimit = 0x8000;
// Everything but the phase bits: items equal under it differ only in their phases.
constexpr uint16_t kSamePhaseMask = 0x8FFF;

QString shortNumber(double value)
{
    return QString::number(value, 'g', 6);
}

} // namespace

cZQMaxCurrent::cZQMaxCurrent(iBPTCurrentStore& store) : m_store(store) {}

cZQMaxCurrent& cZQMaxCurrent::instance(iBPTCurrentStore& store)
{
    static cZQMaxCurrent buffer(store);
    return buffer;
}

QString cZQMaxCurrent::limitTypeToString(eZQLimitType type)
{
    switch (type) {
    case eZQLimitType::Unused: return QStringLiteral("Unused");
    case eZQLimitType::Max_Limit_Charging: return QStringLiteral("Max_Limit_Charging");
    case eZQLimitType::Max_Limit_Discharging: return QStringLiteral("Max_Limit_Discharging");
    case eZQLimitType::Max_Setpoint: return QStringLiteral("Max_Setpoint");
    }
    return QStringLiteral("Unknown");
}

bool cZQMaxCurrent::FormatToZQMaxCurrent(ZQCurrentItem& item, const ZQCurrentParam& param) const
{
    // NaN passes both comparisons and would give the vehicle an undefined word.
    if (std::isnan(param.value) || param.value < -kMaxAmpere || param.value > kMaxAmpere) {
        qWarning() << kFormatSig
                   << QString("[cZQMaxCurrent]: The supplied value (" + shortNumber(param.value)
                              + ") is out of the valid range [" + shortNumber(-kMaxAmpere) + ", "
                              + shortNumber(kMaxAmpere) + "]");
        return false;
    }
    if (!param.phaseL1 && !param.phaseL2 && !param.phaseL3) {
        qWarning() << kFormatSig << "[cZQMaxCurrent]: No Phase was selected";
        return false;
    }
    const bool zero = std::fabs(param.value) < std::numeric_limits<double>::epsilon();
    const bool negative = zero ? (param.isLimit ? param.isDischargeLimit : param.dischargeMode) : param.value < 0;
    if (!param.isLimit && negative != param.dischargeMode) {
        qWarning() << kFormatSig
                   << "[cZQMaxCurrent]: Error: Value is a setpoint and the charging mode is not following the values' sign!";
        return false;
    }
    auto word = uint16_t(std::fabs(param.value) * 10);
    if (param.isLimit)
        word |= kLimit;
    if (param.phaseL1)
        word |= kPhaseL1;
    if (param.phaseL2)
        word |= kPhaseL2;
    if (param.phaseL3)
        word |= kPhaseL3;
    if (param.dischargeMode)
        word |= kDischargeMode;
    if (negative || (param.isDischargeLimit && zero))
        word |= kNegative;
    item.ZQFormattedMaxCurrent = word;
    return true;
}

bool cZQMaxCurrent::setLimit(eZQLimitType type, const QList<double>& values, bool dischargeMode)
{
    QStringList texts;
    for (double value : values)
        texts << shortNumber(value);
    qInfo().noquote().nospace() << "[cZQMaxCurrent] setLimit type: " << limitTypeToString(type) << ", vals: ("
                                << texts.join(',') << "), dischargeMode: " << (dischargeMode ? "true" : "false");

    std::array<ZQCurrentItem, 3> items;
    for (ZQCurrentItem& item : items)
        item = ZQCurrentItem{kEmptyWord, type};
    for (int i = 0; i < values.size(); ++i) {
        ZQCurrentParam param;
        param.value = values[i];
        param.isLimit = type != eZQLimitType::Max_Setpoint;
        param.phaseL1 = i == 0;
        param.phaseL2 = i == 1;
        param.phaseL3 = i == 2;
        param.dischargeMode = dischargeMode;
        param.isDischargeLimit = type == eZQLimitType::Max_Limit_Discharging;
        // A fourth value has no phase: the conversion refuses it.
        ZQCurrentItem scratch{kEmptyWord, type};
        if (!FormatToZQMaxCurrent(i < 3 ? items[size_t(i)] : scratch, param))
            return false;
    }
    return mergeAndStore(items);
}

bool cZQMaxCurrent::mergeAndStore(const std::array<ZQCurrentItem, 3>& items)
{
    std::lock_guard<std::mutex> operation(m_operationLock);
    const uint16_t l1 = items[0].ZQFormattedMaxCurrent;
    const uint16_t l2 = items[1].ZQFormattedMaxCurrent;
    const uint16_t l3 = items[2].ZQFormattedMaxCurrent;
    auto same = [](uint16_t a, uint16_t b) { return (a & kSamePhaseMask) == (b & kSamePhaseMask); };
    QList<uint16_t> words;
    if (same(l1, l2) && same(l2, l3))
        words = {uint16_t(l1 | l2 | l3)};
    else if (same(l1, l2))
        words = {uint16_t(l1 | l2), l3};
    else if (same(l2, l3))
        words = {l1, uint16_t(l2 | l3)};
    else if (same(l1, l3))
        words = {uint16_t(l1 | l3), l2};
    else
        words = {l1, l2, l3};

    const eZQLimitType type = items[0].type;
    std::array<ZQCurrentItem, 3> merged;
    for (int i = 0; i < words.size(); ++i)
        merged[size_t(i)] = ZQCurrentItem{words[i], type};

    const auto number = int(type);
    if (number < 1 || number > 3)
        return false;
    std::lock_guard<std::mutex> buffer(m_bufferLock);
    const int first = 3 * number - 3;
    for (int i = 0; i < 3; ++i)
        m_items[size_t(first + i)] = merged[size_t(i)];
    return true;
}

ZQCurrentItem cZQMaxCurrent::peekItem(unsigned index, bool moveIndex)
{
    std::lock_guard<std::mutex> operation(m_operationLock);
    std::lock_guard<std::mutex> buffer(m_bufferLock);
    if (index >= unsigned(kSlots))
        return ZQCurrentItem();
    if (moveIndex)
        m_readIndex = index + 1;
    return m_items[index];
}

ZQCurrentItem cZQMaxCurrent::getNextItem(bool limitsOnly)
{
    std::lock_guard<std::mutex> operation(m_operationLock);
    ZQCurrentItem item;
    for (int attempt = 0; attempt < kSlots; ++attempt) {
        unsigned slot;
        {
            std::lock_guard<std::mutex> buffer(m_bufferLock);
            if (m_readIndex < unsigned(kSlots)) {
                slot = m_readIndex++;
            } else {
                slot = 0;
                m_readIndex = 1;
            }
            item = m_items[slot];
        }
        qInfo() << "[cZQMaxCurrent]: Peeked Buffer Item: Type:" << qPrintable(limitTypeToString(item.type))
                << ", ZQFormattedMaxCurrent:" << QString::number(item.ZQFormattedMaxCurrent);
        if (item.type != eZQLimitType::Unused && (!limitsOnly || slot < 6))
            return item;
    }
    qWarning() << "[cZQMaxCurrent]: Warning: Buffer is empty!";
    return item;
}

QString cZQMaxCurrent::getBPTCurrentsJson() const
{
    QJsonArray phases;
    for (int phase = 0; phase < 3; ++phase) {
        const BPTPhaseCurrent current = m_store.getBPTPhaseCurrent(phase);
        phases.append(QJsonObject{
            {ZQBPT::MaxCurrentKey, QString::number(current.maxCurrent, 'f', 1).toDouble()},
            {ZQBPT::IsDischargeModeActiveKey, current.isDischargeModeActive},
            {ZQBPT::PhaseKey, phase + 1},
        });
    }
    return QString::fromUtf8(QJsonDocument(phases).toJson(QJsonDocument::Indented));
}
