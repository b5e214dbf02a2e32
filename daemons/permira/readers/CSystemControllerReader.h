#pragma once
// Follows the system controller's OCPP switch and Modbus-server switch: fresh initial values
// at every start of the service, every change forwarded.

#include "BusLinkAdapters.h"

#include <QDBusConnection>
#include <QObject>

#include <optional>

class QDBusServiceWatcher;

class CSystemControllerReader : public QObject
{
    Q_OBJECT
public:
    explicit CSystemControllerReader(QObject* parent = nullptr);
    // Adapters given here are owned; missing ones are created at the first service start.
    CSystemControllerReader(IConfigControllerBusLink* config, IFieldBridgeControllerBusLink* fieldBridge,
                            QObject* parent = nullptr);
    ~CSystemControllerReader() override;

    void startProcessing(QDBusConnection* connection);

Q_SIGNALS:
    void sigSystemControllerServiceStarted();
    void sigIsOCPPEnabledChanged(bool isOCPPEnabled);
    void sigInitIsOCPPEnabled(bool isOCPPEnabled);
    void sigFieldBridgeStatusChanged(bool isFieldBridgeEnabled);
    void sigInitFieldBridgeStatus(bool isFieldBridgeEnabled);

public Q_SLOTS:
    void onSystemControllerServiceStarted();
    void onSystemServiceControllerStopped();

private Q_SLOTS:
    void onOcppEnabledChanged(bool isOcppEnabled);
    void onFieldBridgeStatusChanged(bool isFieldBridgeEnabled);

private:
    std::optional<QDBusConnection> m_connection;
    IConfigControllerBusLink* m_config = nullptr;
    IFieldBridgeControllerBusLink* m_fieldBridge = nullptr;
    QDBusServiceWatcher* m_watcher = nullptr;
};
