#pragma once
// Whether the system controller installs a software update: gates factory reset and demo mode.

#include <QObject>

class QDBusConnection;

class IUpdateControllerReader : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~IUpdateControllerReader() override = default;

public Q_SLOTS:
    // Starts watching the update controller; true when it was on the bus at that moment.
    virtual bool Init(QDBusConnection& connection) = 0;
    virtual bool isInitialized() = 0;
    // True while an update runs, and while the update controller has not been reached.
    virtual bool checkSwUpdateOngoing() = 0;
    // False only while the update controller reports an update.
    virtual bool checkFactoryResetAbility() = 0;
};
