#pragma once
// The process-wide trace of OCPP messages to and from the CSMS: into a text file with time
// stamps, into the log without the message texts, or nowhere.

#include <QFile>
#include <QMutex>

#include <atomic>

namespace ocpp2 {

class Logger
{
public:
    enum LoggingMode : int { None = 0, File = 10, DLT = 20, Net = 30 };

    static Logger& Instance();
    virtual ~Logger();

    void SetLoggingModeToDLT();
    // The port is not used: nothing is sent anywhere in this mode.
    void SetLoggingModeToNet(unsigned short port);
    // A file that cannot be opened selects DLT.
    void SetLoggingModeToFile(const char* path);
    LoggingMode mode() const { return static_cast<LoggingMode>(m_mode.load()); }

    void TraceSendMsg(const QByteArray& peer, const QByteArray& message);
    void TraceRecvMsg(const QByteArray& peer, const QByteArray& message);
    void WriteLineToFile(const char* line, bool withTimeStamp, const char* prefix);

    // Texts that carry credentials: traced and logged by their size only. The name found
    // (case ignored) says which kind of secret, nullptr when none is.
    static const char* secretIn(const QByteArray& message);
    static bool holdsSecret(const QByteArray& message) { return secretIn(message) != nullptr; }
    static bool urlWithPassword(const QByteArray& message);

    static QFile s_traceFile;
    static QMutex s_traceMutex;

private:
    Logger() = default;
    void trace(const char* fileWords, const char* logWords, const QByteArray& peer, const QByteArray& message);
    void closeFile();

    std::atomic<int> m_mode{None};
};

} // namespace ocpp2
