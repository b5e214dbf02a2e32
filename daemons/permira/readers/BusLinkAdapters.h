#pragma once
// The three values the daemon follows at the system controller and the Modbus server, each
// behind a small interface so that a reader can be handed another source in tests.

#include <QDBusConnection>
#include <QObject>

class CConfigControllerDBusInterface;
class CFieldBridgeControllerDBusInterface;
class CFieldBridgeDbusInterface;

class IConfigControllerBusLink : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool isValid() = 0;
    virtual bool isOcppEnabled() = 0;

Q_SIGNALS:
    void sigOcppEnabledChanged(bool ocppEnabled);
};

class IFieldBridgeControllerBusLink : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool isValid() = 0;
    virtual bool fieldBridgeStatus() = 0;

Q_SIGNALS:
    void sigFieldBridgeEnabledChanged(bool FieldBridge);
};

class IFieldBridgeBusLink : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool isValid() = 0;
    virtual double maxCurrentLimit() = 0;

Q_SIGNALS:
    void sigModbusMaxCurrentLimitChanged(double modbusMaxCurrentLimit);
};

// "de.Velmora.systemController" at "/ConfigController": the OCPP switch.
class CConfigControllerBusLinkAdapter : public IConfigControllerBusLink
{
    Q_OBJECT
public:
    explicit CConfigControllerBusLinkAdapter(const QDBusConnection& connection, QObject* parent = nullptr);
    ~CConfigControllerBusLinkAdapter() override;
    // Valid when its service is on the bus; a proxy that missed the service's return is made anew.
    bool isValid() override;
    bool isOcppEnabled() override;

private:
    void relay(CConfigControllerDBusInterface* proxy);

    CConfigControllerDBusInterface* m_proxy;
};

// "de.Velmora.systemController" at "/FieldBridgeController": the Modbus-server switch.
class CFieldBridgeControllerBusLinkAdapter : public IFieldBridgeControllerBusLink
{
    Q_OBJECT
public:
    explicit CFieldBridgeControllerBusLinkAdapter(const QDBusConnection& connection, QObject* parent = nullptr);
    ~CFieldBridgeControllerBusLinkAdapter() override;
    bool isValid() override;
    bool fieldBridgeStatus() override;

private:
    void relay(CFieldBridgeControllerDBusInterface* proxy);

    CFieldBridgeControllerDBusInterface* m_proxy;
};

// "de.Velmora.fieldBridge" at "/": the maximum current a Modbus client set, in amperes.
class CFieldBridgeBuslinkAdapter : public IFieldBridgeBusLink
{
    Q_OBJECT
public:
    explicit CFieldBridgeBuslinkAdapter(const QDBusConnection& connection, QObject* parent = nullptr);
    ~CFieldBridgeBuslinkAdapter() override;
    bool isValid() override;
    double maxCurrentLimit() override;

private:
    void relay(CFieldBridgeDbusInterface* proxy);

    CFieldBridgeDbusInterface* m_proxy;
};
