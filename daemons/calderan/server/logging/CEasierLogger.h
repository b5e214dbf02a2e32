#pragma once
// The HEMS manager's own logging: the stack's messages by logging mode to the Qt log (and so
// DLT) or a file, and traces of SHIP messages to UDP and, by mode, to a file, the TCP trace
// client or a short Qt line.

#include "CNetLogServer.h"

#include <zez/zez_logging.h>

#include <atomic>
#include <string>

class QTime;

class CEasierLogger
{
public:
    enum Mode { Default = 0, File = 10, Dlt = 20, Net = 30 };
    static constexpr unsigned short kUdpPort = 65432;
    static constexpr int kUdpBufferSize = 60000;

    // The process's logger, made on first use.
    static CEasierLogger& Instance();

    // Public for tests, which want a logger of their own; the process uses Instance().
    CEasierLogger();
    virtual ~CEasierLogger();
    CEasierLogger(const CEasierLogger&) = delete;
    CEasierLogger& operator=(const CEasierLogger&) = delete;

    void SetLoggingModeToDLT();
    void SetLoggingModeToNet(unsigned short port);
    void SetLoggingModeToFile(const char* path);
    int mode() const { return m_mode.load(std::memory_order_relaxed); }

    virtual void onLog(zez_logging::Level level, const long& time, const char* loggerId, const char* text);
    void TraceSendMsg(const std::string& peer, const std::string& message);
    void TraceRecvMsg(const std::string& peer, const std::string& message);
    void WriteLineToFile(const char* line, bool withTime, const char* prefix);
    static void writeTraceMsgUDP(const QTime& time, bool sent, const std::string& peer, const std::string& message);

private:
    void trace(bool sent, const std::string& peer, const std::string& message);
    void closeFile();

    // Chosen once at start-up, before traces flow; read without a lock.
    std::atomic<int> m_mode{Default};
    CNetLogServer m_netLogServer;
};

// Hands the stack's messages to the process's logger.
class CKEOLogConsumer : public zez_logging::Logger::ConsumerInterface
{
public:
    explicit CKEOLogConsumer(std::string id) : m_id(std::move(id)) {}
    void onLog(const zez_logging::Logger::Message& message) override;
    std::string getId() const override { return m_id; }

private:
    std::string m_id;
};

// The stack's logging at start-up: the consumer "Logger1" feeds the process's logger, the
// level file "/etc/logging_server.conf" sets the levels, and without a chosen logging mode
// only warnings and worse are made at all.
void configureStackLogging(int loggerMode);
