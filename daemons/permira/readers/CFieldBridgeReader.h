#pragma once
// Follows the Modbus server's maximum current limit: read at every start of the server,
// every change forwarded.

#include "BusLinkAdapters.h"

#include <QDBusConnection>
#include <QObject>

class QDBusServiceWatcher;

class CFieldBridgeReader : public QObject
{
    Q_OBJECT
public:
    // An adapter given here is owned; without one the standard adapter is made.
    explicit CFieldBridgeReader(const QDBusConnection& connection, IFieldBridgeBusLink* adapter = nullptr,
                                QObject* parent = nullptr);
    ~CFieldBridgeReader() override;

    // Works on the connection given at construction.
    void startProcessing(QDBusConnection* connection);

Q_SIGNALS:
    void sigFieldBridgeServiceStarted();
    void sigInitFieldBridgeMaxCurrentLimit(double initialMaxCurrentLimit);
    void sigFieldBridgeMaxCurrentLimitChanged(double newMaxCurrentLimit);

public Q_SLOTS:
    void onFieldBridgeServiceStarted();
    void onFieldBridgeServiceStopped();

private Q_SLOTS:
    void onSigFieldBridgeMaxCurrentLimitChanged(double newMaxCurrentLimit);

private:
    QDBusConnection m_connection;
    IFieldBridgeBusLink* m_adapter;
    QDBusServiceWatcher* m_watcher = nullptr;
};
