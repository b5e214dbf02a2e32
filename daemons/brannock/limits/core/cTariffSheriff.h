#pragma once
// Chooses who supplies the tariff and power tables of a vehicle session (energy manager, OCPP
// profiles with a sales tariff, backend web tariff) and follows their negotiation with the
// vehicle: requested, available, timed out or renegotiating. Lives in the main thread; the
// vehicle session calls it from its own thread, so every shared value is atomic and timers
// are started and stopped only through queued signals.

#include "smartcharge/SmartChargingTypes.h"

#include <QJsonArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>

class iDatabase;
class ChargeProfileStack;

namespace libCommon {
class ITimer;
}

enum eTariffSource { NONE = 0, HEMS = 1, OCPP = 2, BACKEND = 3 };

// The source's text; any other value logs and gives "NONE".
QString TariffSourceToString(eTariffSource source);

class cTariffSheriff : public QObject
{
    Q_OBJECT
public:
    enum eTariffState { Idle = 0, Requested = 1, Available = 2, TimedOut = 3, Renegotiation = 4 };
    Q_ENUM(eTariffState)

    static constexpr std::uint32_t kNoPMax = 0xFFFFFFFFu;
    static constexpr int kUpdateTimeoutMs = 20000;
    static constexpr int kWriteableTimeoutMs = 60000;
    static constexpr int kRenegotiateTimeoutMs = 5000;

    explicit cTariffSheriff(iDatabase& database, QObject* parent = nullptr);
    ~cTariffSheriff() override;

    // Called once at start, before any vehicle session.
    void setProfileStack(ChargeProfileStack* stack);

    void requestTariffInformation();
    void reset(bool clearWriteable);
    bool getTariffInformation(QJsonArray& out);
    bool getPowerTable(QJsonArray& out);
    void getPowerTableOrDefault(QJsonArray& out, double defaultMaxPower);
    void setPMax(std::uint32_t pmax) { m_pmax = pmax; }
    std::uint32_t getPMax() const { return m_pmax; }
    void requestTableUpdate();
    void startTariffWriteableTimeout() { emit sig_startTariffWriteableTimeout(); }
    void stopTariffWriteableTimeout() { emit sig_stopTariffWriteableTimeout(); }
    QString printTariffSource() const { return TariffSourceToString(m_source); }

    eTariffState state() const { return m_state; }
    eTariffSource source() const { return m_source; }

    // The charging window in seconds: the vehicle's departure time, else a day.
    int getChargingWindow() const;

    // For tests: the timers in their order of creation (update, writeable, renegotiate).
    libCommon::ITimer& updateTimer() const { return *m_updateTimer; }
    libCommon::ITimer& writeableTimer() const { return *m_writeableTimer; }
    libCommon::ITimer& renegotiateTimer() const { return *m_renegotiateTimer; }

public slots:
    void slot_startTariffUpdateTimeout();
    void slot_stopTariffUpdateTimeout();
    void slot_startTariffWriteableTimeout();
    void slot_stopTariffWriteableTimeout();
    void slot_startTariffRenegotiateTimeout();
    void slot_stopTariffRenegotiateTimeout();
    bool getTariffTables(libsmartcharge::SalesTariff& tariffEntries);
    void onDatabaseUpdate(int dataUpdateId);
    void tariffRequestTimedOut();
    void tariffWriteableTimedOut();
    void tariffRenegotiateTimedOut();
    void onOCPPTariffAvailable();
    void startRenegotiation();
    bool calcPMax(std::uint32_t& pmax);

signals:
    void sig_startTariffUpdateTimeout();
    void sig_stopTariffUpdateTimeout();
    void sig_startTariffWriteableTimeout();
    void sig_stopTariffWriteableTimeout();
    void sig_startTariffRenegotiateTimeout();
    void sig_stopTariffRenegotiateTimeout();
    void sig_requestRenegotiation();
    void sig_requestRenegotiationWakeUp();

private:
    enum class Arrival { HemsTariff, HemsPower, Ocpp };
    void tableArrived(Arrival kind);
    void checkHems();
    void checkOcpp();
    void checkBackend();
    void tariffBecameAvailable();
    void selectTariffSource();
    bool getOCPPTariffInformation(QJsonArray& out);
    bool getCompositePowerTable(QJsonArray& out);

    iDatabase& m_database;
    std::atomic<eTariffState> m_state{Idle};
    std::atomic<eTariffSource> m_source{NONE};
    libCommon::ITimer* m_updateTimer = nullptr;
    libCommon::ITimer* m_writeableTimer = nullptr;
    libCommon::ITimer* m_renegotiateTimer = nullptr;
    std::atomic<bool> m_hemsAvailable{false};
    std::atomic<bool> m_hemsPowerTableReceived{false};
    std::atomic<bool> m_hemsTariffTableReceived{false};
    std::atomic<bool> m_backendAvailable{false};
    std::atomic<bool> m_webTariffWritten{false};
    std::atomic<bool> m_ocppAvailable{false};
    std::atomic<bool> m_ocppTableReceived{false};
    std::atomic<std::uint32_t> m_pmax{kNoPMax};
    std::atomic<ChargeProfileStack*> m_profileStack{nullptr};
};

// The OCPP sales tariff as a tariff table over the charging window.
QJsonArray salesTariffToTariffTable(const libsmartcharge::SalesTariff& tariff, int window);
