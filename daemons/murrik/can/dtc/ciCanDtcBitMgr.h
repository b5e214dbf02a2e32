#pragma once
// The trouble codes of both boards as iCAN error-bit pairs: the last value of every bit,
// received bits to a code's mode and a code's wanted mode to bit writes for the power board.
// Lives in the bridge's thread; no lock.

#include "bus/ciCanTables.h"
#include "frames/cDtcBit.h"

#include <QObject>
#include <QVariantList>

#include <map>
#include <vector>

class cMessageHandler;

class ciCanDtcBitMgr : public QObject
{
    Q_OBJECT
public:
    explicit ciCanDtcBitMgr(QObject* parent = nullptr);

    void registerMsgHandler(cMessageHandler* handler);
    // Fills the tables once, at the first matching report of a version other than the initial 0.
    void updateDbcVersion(quint32 dbcVer, bool isMatch);

    cDtcBit updatePwrBitBySignal(qint32 errSignal, bool isActive, bool value);
    cDtcBit updateKomBitBySignal(qint32 errSignal, bool isActive, bool value);
    cDtcBit setKomBitsByCode(qint32 code, qint32 mode);
    // Message summary bits and full clears for one list of the trouble-code daemon; bus only.
    void applyDtcListSummary(const QVariantList& codes, bool isActiveList);
    void resetAllBits();
    void sendIcanSignalError(qint32 signal, bool value);

    quint32 dbcVersion() const { return _dbcver; }
    bool isPopulated() const { return populateMaps; }
    const std::map<qint32, cDtcBit>& komMap() const { return m_canKomDtcMap; }
    const std::map<qint32, cDtcBit>& pwrMap() const { return m_canPwrDtcMap; }

signals:
    void sigSendingToICAN(ICAN_SIGNAME_TYP SignalName, quint64 SignalValue, bool isMessageReadyToSend = true);

private:
    void populateKomMap();
    void populatePwrMap();
    static cDtcBit updateBitBySignal(std::map<qint32, cDtcBit>& map, qint32 errSignal, bool isActive, bool value);
    // Writes the bit and sends it, only when it differs from the wanted value.
    void setAndSend(bool& bit, qint32 signal, bool value);
    const QString& sendLine(qint32 signal, bool value);

    quint32 _dbcver = 0;
    std::map<qint32, cDtcBit> m_canPwrDtcMap;
    std::map<qint32, cDtcBit> m_canKomDtcMap;
    bool populateMaps = false;
    // The log line of sendIcanSignalError for each signal of the tables and value, by
    // signal * 2 + value; any other signal's line is made each time.
    static constexpr qint32 kCachedSignals = qint32(ICAN_SIGNAL_LAST) + 1;
    std::vector<QString> m_sendLines;
    QString m_otherLine;
};
