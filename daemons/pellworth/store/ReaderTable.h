#pragma once
// The seam the service readers plug into: one entry per reader, in start order, with the
// object name of its thread and whether StartReaders starts it. A reader is a QObject built
// with the store's IDatabase interface only; its slot Init runs first thing in its own thread.

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

class IDatabase;

struct sReaderEntry
{
    const char* threadName;
    // Null until the reader exists: the entry then gets no reader and no thread.
    std::function<std::unique_ptr<QObject>(IDatabase&)> make;
    bool startedByStartReaders;
};
using tReaderTable = std::vector<sReaderEntry>;

// The thread whose reader starts only once OCPP is enabled.
inline constexpr const char* kOcppReaderThreadName = "OcppStatusReader";

// The 23 readers of the daemon.
const tReaderTable& readerTable();
