#pragma once
// The process object: the bus connection, the store and the HTTP side, built in this order
// and destroyed the other way; the constructor is the whole start-up.

#include "core/cRestServerHandler.h"
#include "store/cDatabase.h"

#include <CProcess.h>

#include <QDBusConnection>

class cDaemon : public CProcess
{
    Q_OBJECT

public:
    cDaemon(int& argc, char** argv);
    ~cDaemon() override;

Q_SIGNALS:
    void startServer();

private:
    QDBusConnection m_bus;
    cDatabase m_store;
    cRestServerHandler m_server;
};
