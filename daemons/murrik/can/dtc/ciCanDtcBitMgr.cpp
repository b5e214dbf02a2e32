#include "dtc/ciCanDtcBitMgr.h"

#include "dtc/DtcLog.h"
#include "dtc/ciCanDtcTables.h"

#include <QDebug>

namespace {

// Summary bit (bit 0) and the signal range of each own error message.
struct SummaryRange
{
    qint32 summary;
    qint32 first;
    qint32 last;
    bool isErr01;
};
constexpr SummaryRange kActiveRanges[] = {{141, 142, 187, true}, {188, 189, 230, false}};
constexpr SummaryRange kPassiveRanges[] = {{231, 232, 277, true}, {278, 279, 320, false}};

void fill(std::map<qint32, cDtcBit>& map, const std::vector<ciCanDtcRow>& rows)
{
    map.clear();
    for (const ciCanDtcRow& row : rows)
        map.emplace(row.code, cDtcBit(row.code, int(kDtcRowDbcVersion), row.activeSignal, row.passiveSignal));
}


} // namespace

using dtclog::boolText;

ciCanDtcBitMgr::ciCanDtcBitMgr(QObject* parent)
    : QObject(parent)
{
}

void ciCanDtcBitMgr::registerMsgHandler(cMessageHandler* handler)
{
    if (handler)
        qInfo() << "[DtcBit]: register msgHandler";
}

void ciCanDtcBitMgr::populateKomMap()
{
    fill(m_canKomDtcMap, kKomDtcRows);
}

void ciCanDtcBitMgr::populatePwrMap()
{
    fill(m_canPwrDtcMap, kPwrDtcRows);
}

void ciCanDtcBitMgr::updateDbcVersion(quint32 dbcVer, bool isMatch)
{
    if (!isMatch) {
        populateKomMap();
    } else if (!populateMaps && dbcVer != _dbcver) {
        _dbcver = dbcVer;
        populateMaps = true;
        populatePwrMap();
        populateKomMap();
    }
    qInfo().noquote() << "[DtcBit] updateDbcVersion(): _dbcver:" << dtclog::hex(_dbcver) << ", populateMaps"
                      << boolText(populateMaps);
}

cDtcBit ciCanDtcBitMgr::updateBitBySignal(std::map<qint32, cDtcBit>& map, qint32 errSignal, bool isActive, bool value)
{
    for (auto& [code, entry] : map) {
        if (entry.icanErrActiveSignal != errSignal && entry.icanErrPassiveSignal != errSignal)
            continue;
        if (isActive)
            entry.setActiveBit(value);
        else
            entry.setPassiveBit(value);
        return entry;
    }
    return cDtcBit();
}

cDtcBit ciCanDtcBitMgr::updatePwrBitBySignal(qint32 errSignal, bool isActive, bool value)
{
    return updateBitBySignal(m_canPwrDtcMap, errSignal, isActive, value);
}

cDtcBit ciCanDtcBitMgr::updateKomBitBySignal(qint32 errSignal, bool isActive, bool value)
{
    return updateBitBySignal(m_canKomDtcMap, errSignal, isActive, value);
}

void ciCanDtcBitMgr::setAndSend(bool& bit, qint32 signal, bool value)
{
    if (bit == value)
        return;
    bit = value;
    sendIcanSignalError(signal, value);
}

cDtcBit ciCanDtcBitMgr::setKomBitsByCode(qint32 code, qint32 mode)
{
    auto kom = m_canKomDtcMap.find(code);
    if (kom != m_canKomDtcMap.end()) {
        cDtcBit& e = kom->second;
        if (e.icanErrActiveSignal == 0 || e.icanErrPassiveSignal == 0) {
            qCritical("[DtcBit] DbcVer %d: dtcCode %d(0x%06X) not found in m_canKomDtcMap!!! icanErrActiveSignal is 0. ",
                      e.param, code, unsigned(code));
            return e;
        }
        switch (mode) {
        case cDtcBit::ActiveError:
            setAndSend(e.passiveBit, e.icanErrPassiveSignal, false);
            setAndSend(e.activeBit, e.icanErrActiveSignal, true);
            break;
        case cDtcBit::PassiveError:
            setAndSend(e.activeBit, e.icanErrActiveSignal, false);
            setAndSend(e.passiveBit, e.icanErrPassiveSignal, true);
            break;
        case cDtcBit::NoError:
            setAndSend(e.activeBit, e.icanErrActiveSignal, false);
            setAndSend(e.passiveBit, e.icanErrPassiveSignal, false);
            break;
        default:
            break;
        }
        return e;
    }
    auto pwr = m_canPwrDtcMap.find(code);
    if (pwr != m_canPwrDtcMap.end())
        return pwr->second;
    qWarning("[DtcBit] unknown error: dtcCode %d(0x%06X), mode %s, isIgnored %d, isUpdated %d", code, unsigned(code),
             qPrintable(cDtcBit::modeToString(mode)), 0, 0);
    return cDtcBit();
}

void ciCanDtcBitMgr::applyDtcListSummary(const QVariantList& codes, bool isActiveList)
{
    const auto& ranges = isActiveList ? kActiveRanges : kPassiveRanges;
    bool listed01 = false;
    bool listed02 = false;
    for (const QVariant& value : codes) {
        const qint32 code = value.toInt();
        const cDtcBit& entry = m_canKomDtcMap.try_emplace(code).first->second;
        const qint32 signal = isActiveList ? entry.icanErrActiveSignal : entry.icanErrPassiveSignal;
        for (const SummaryRange& r : ranges) {
            if (signal < r.first || signal > r.last)
                continue;
            sendIcanSignalError(r.summary, true);
            (r.isErr01 ? listed01 : listed02) = true;
        }
    }
    for (const SummaryRange& r : ranges) {
        if (r.isErr01 ? listed01 : listed02)
            continue;
        for (qint32 s = r.first; s <= r.last; ++s)
            sendIcanSignalError(s, false);
        sendIcanSignalError(r.summary, false);
    }
}

void ciCanDtcBitMgr::resetAllBits()
{
    for (auto& [code, e] : m_canKomDtcMap) {
        setAndSend(e.activeBit, e.icanErrActiveSignal, false);
        setAndSend(e.passiveBit, e.icanErrPassiveSignal, false);
    }
    for (auto& [code, e] : m_canPwrDtcMap) {
        e.activeBit = false;
        e.passiveBit = false;
    }
}

const QString& ciCanDtcBitMgr::sendLine(qint32 signal, bool value)
{
    const auto make = [&] {
        return QLatin1String("[ciCanDtcBitMgr]: sendIcanSignalError ") + QString::number(signal) +
               QLatin1String(value ? " with value true" : " with value false");
    };
    if (signal < 0 || signal >= kCachedSignals) {
        m_otherLine = make();
        return m_otherLine;
    }
    if (m_sendLines.empty())
        m_sendLines.resize(size_t(kCachedSignals) * 2);
    QString& line = m_sendLines[size_t(signal) * 2 + (value ? 1 : 0)];
    if (line.isNull())
        line = make();
    return line;
}

void ciCanDtcBitMgr::sendIcanSignalError(qint32 signal, bool value)
{
    // Written for every bit on every pass of the lists: the line of a table signal is put
    // together once, not formatted each time.
    static const QMessageLogContext context(__FILE__, __LINE__, Q_FUNC_INFO, "default");
    qt_message_output(QtInfoMsg, context, sendLine(signal, value));
    emit sigSendingToICAN(ICAN_SIGNAME_TYP(signal), quint64(value), true);
}
