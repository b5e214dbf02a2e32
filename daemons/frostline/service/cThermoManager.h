#pragma once
// The process object: the bus connections, the parameter store and the derating manager, in
// the start-up order the daemon needs.

#include "core/cDatabase.h"
#include "service/cDerating.h"

#include "CProcess.h"

#include <QDBusConnection>

class cThermoManager : public CProcess
{
    Q_OBJECT
public:
    cThermoManager(int& argc, char** argv);
    ~cThermoManager() override;

private:
    QDBusConnection m_deratingConnection;
    QDBusConnection m_readerConnection;
    cDatabase m_store;
    cDerating m_derating;
};
