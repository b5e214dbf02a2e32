/*
 * Links peer services on D-Bus with a shared iDatabase through six cBusReader subclasses. Control
 * enters by startProcessing; the base then calls foundAtStart or notFoundAtStart once, and
 * afterwards attach and detach as the service comes and goes. In these classes attach and detach
 * only forward to the start and stop slots, so a bus event and a direct slot call end in the same
 * code. The store is held by reference and has to outlive the readers.
 */
#pragma once
// Readers of the system controller's power, time, language, update and LED objects and of
// the Modbus server, one per object, each in a thread of its own.

#include "core/readers/ModbusLimitGuard.h"
#include "core/readers/cBusReader.h"

#include <QPointer>

#include <optional>

class iDatabase;
// Forward declarations are enough for the QPointer members below; a source file that makes or
// calls a proxy has to include its full class.
class CPowerControllerDBusInterface;
class CTimeSyncDBusInterface;
class CLanguageControllerDBusInterface;
class CUpdateControllerDBusInterface;
class CLEDControllerDBusInterface;
class CFieldBridgeDbusInterface;
namespace libCommon {
class ITimer;
}

class cSysCtrlPowerReader : public cBusReader
{
    Q_OBJECT
public:
    explicit cSysCtrlPowerReader(iDatabase& store, QObject* parent = nullptr);
    ~cSysCtrlPowerReader() override;
    // An override has to reach cBusReader::startProcessing: m_connection is private there, so
    // nothing else can set it, and connection() dereferences it unchecked.
    bool startProcessing(QDBusConnection* connection) override;

public slots:
    void onSysCtrlPowerServiceStarted();
    void onSysCtrlPowerServiceStopped();
    void onTarrowSig_RelaysSwitchEnabled(bool isRelayEnabled);
    void onTarrowSig_RelayPhaseSwitchModeChanged(int relayPhaseSwitchMode);
    void onBoardingChanged(bool onBoarding);
    void onFactoryResetMethodChanged(uint factoryResetMethod);

protected:
    // Calling the slot directly skips the m_up bookkeeping in onServiceRegistered, so isServiceUp
    // does not change with it.
    void attach() override { onSysCtrlPowerServiceStarted(); }
    void detach() override { onSysCtrlPowerServiceStopped(); }
    // onStart calls this just before the first attach, so work that needs the proxy belongs in
    // attach.
    void foundAtStart() override;
    void notFoundAtStart() override;

private:
    void storeRelayMode(int mode, bool initial);
    iDatabase& m_store;
    // QPointer turns null by itself when the proxy is destroyed; test it before use, as there may
    // be none before attach or after detach.
    QPointer<CPowerControllerDBusInterface> m_proxy;
};

class cSysCtrlTimeSyncReader : public cBusReader
{
    Q_OBJECT
public:
    explicit cSysCtrlTimeSyncReader(iDatabase& store, QObject* parent = nullptr);
    ~cSysCtrlTimeSyncReader() override;
    bool startProcessing(QDBusConnection* connection) override;

public slots:
    void onSysCtrlTimeSyncServiceStarted();
    void onSysCtrlTimeSyncServiceStopped();
    // Gets no values with the call, so the new time information has to be fetched separately.
    void onSysCtrlSigTimeInfoChanged();

protected:
    void attach() override { onSysCtrlTimeSyncServiceStarted(); }
    void detach() override { onSysCtrlTimeSyncServiceStopped(); }
    void foundAtStart() override;
    void notFoundAtStart() override;

private:
    iDatabase& m_store;
    QPointer<CTimeSyncDBusInterface> m_proxy;
};

class cSysCtrlLanguageReader : public cBusReader
{
    Q_OBJECT
public:
    explicit cSysCtrlLanguageReader(iDatabase& store, QObject* parent = nullptr);
    ~cSysCtrlLanguageReader() override;
    bool startProcessing(QDBusConnection* connection) override;

public slots:
    void onSysCtrlLanguageServiceStarted();
    void onSysCtrlLanguageServiceStopped();
    // The change slot of this reader carries a country, not a language.
    void onLangCtrlSig_CurrentCountryChanged(const QString& currentCountry);

protected:
    void attach() override { onSysCtrlLanguageServiceStarted(); }
    void detach() override { onSysCtrlLanguageServiceStopped(); }
    void foundAtStart() override;
    void notFoundAtStart() override;

private:
    iDatabase& m_store;
    QPointer<CLanguageControllerDBusInterface> m_proxy;
};

class cUpdateControllerReader : public cBusReader
{
    Q_OBJECT
public:
    explicit cUpdateControllerReader(iDatabase& store, QObject* parent = nullptr);
    ~cUpdateControllerReader() override;
    bool startProcessing(QDBusConnection* connection) override;
    // Returns this class's own flag, separate from isServiceUp, which the base already sets before
    // attach runs.
    bool isConnected() const { return m_connected; }

public slots:
    void onDBUSSig_serviceStarted();
    void onDBUSSig_serviceStopped();
    void onUpdateStateChanged(int updateState);

protected:
    void attach() override { onDBUSSig_serviceStarted(); }
    void detach() override { onDBUSSig_serviceStopped(); }
    void foundAtStart() override;
    void notFoundAtStart() override;

private:
    iDatabase& m_store;
    QPointer<CUpdateControllerDBusInterface> m_proxy;
    bool m_connected = false;
};

class cSysCtrlLedReader : public cBusReader
{
    Q_OBJECT
public:
    explicit cSysCtrlLedReader(iDatabase& store, QObject* parent = nullptr);
    ~cSysCtrlLedReader() override;
    bool startProcessing(QDBusConnection* connection) override;
    // The result has the type SetSysCtrlLEDEvent takes, so it can be passed on without conversion.
    uint mapChargeStateToLedEvent(int chargeState) const;

public slots:
    void onSysCtrlLedServiceStarted();
    void onSysCtrlServiceStopped();
    void SetSysCtrlLEDEvent(uint ledEvent);

protected:
    void attach() override { onSysCtrlLedServiceStarted(); }
    void detach() override { onSysCtrlServiceStopped(); }
    void foundAtStart() override;
    void notFoundAtStart() override;

private:
    iDatabase& m_store;
    QPointer<CLEDControllerDBusInterface> m_proxy;
};

class cModbusReader : public cBusReader
{
    Q_OBJECT
public:
    // Its own copy of what the Modbus server told last (the runtime's crash-surviving folder).
    static constexpr const char* kKeptFile = "/run/SECC.modbus";

    // Takes up the copy kept before a restart at once: the fail-safe in force then is in the
    // store before anything above it.
    explicit cModbusReader(iDatabase& store, QObject* parent = nullptr);
    ~cModbusReader() override;
    bool startProcessing(QDBusConnection* connection) override;

private slots:
    // Private here, unlike the start and stop slots of the other readers: outside code cannot call
    // them, and the base gets to them through attach and detach.
    void onModbusServiceStarted();
    void onModbusServiceStopped();
    void onSigModbusMaxCurrentLimitChanged(double modbusMaxCurrentLimit);
    // All four values come in one signal, so they belong to the same emission and should be
    // handled as a set.
    void onSigModbusWatchdogChanged(uint modbusWatchdogTimeout, double modbusFailSafeMaxCurrent,
                                    bool modbusMaxCurrentLimitHeld, qulonglong modbusWatchdogLastRequest);
    void onWatchdogRanOut();

protected:
    void attach() override { onModbusServiceStarted(); }
    void detach() override { onModbusServiceStopped(); }
    void foundAtStart() override;
    void notFoundAtStart() override;

private:
    void apply(const cModbusLimitGuard::Actions& actions);

    iDatabase& m_store;
    QPointer<CFieldBridgeDbusInterface> m_proxy;
    // Members are initialised in declaration order: the guard exists before m_kept, so its
    // initialiser must not use the record file.
    cModbusLimitGuard m_guard;
    modbuswatchdog::RecordFile m_kept;
    // The server's watchdog, run on here while the server is away.
    libCommon::ITimer* m_watchdog;
};
