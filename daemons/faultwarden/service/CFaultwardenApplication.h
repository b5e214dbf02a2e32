#pragma once
// The trouble-code daemon's process: bus connection, database, persistence thread and the
// D-Bus service, built and started in that order, and the orderly stop.

#include "CProcess.h"

#include <QDBusConnection>
#include <QStringList>

class CDBusService;
class CPersistencyHandler;
class CTroubleCodesDB;

class CFaultwardenApplication : public CProcess
{
    Q_OBJECT
public:
    CFaultwardenApplication(int& argc, char** argv);
    ~CFaultwardenApplication() override;

    bool initialize();
    // Disconnects the bus, ends the persistence thread (which writes what is pending) and
    // ends the event loop.
    void requestExit();

    CTroubleCodesDB* database() const { return m_database; }
    CPersistencyHandler* persistency() const { return m_persistency; }

    // The debounce interval the command line asks for ("-i"/"--interval" above 0), else
    // current; names of undefined options go to unknown.
    static int intervalFrom(const QStringList& arguments, int current, QStringList* unknown);

    static constexpr int kDefaultInterval = 3600;
    static constexpr int kStopWaitMs = 5000;

private:
    void parseCommandLine();

    QDBusConnection m_connection;
    CTroubleCodesDB* m_database = nullptr;
    CPersistencyHandler* m_persistency = nullptr;
    CDBusService* m_service = nullptr;
    qint64 m_pid = 0;
};
