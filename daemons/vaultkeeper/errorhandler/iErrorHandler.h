#pragma once
// Turns failure codes of the daemon into trouble codes of the trouble-code daemon.

#include <QObject>

class QDBusConnection;

class iErrorHandler : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~iErrorHandler() override = default;

    virtual void Init(QDBusConnection& connection) = 0;

public Q_SLOTS:
    virtual void onNewError(int error_code) = 0;
};
