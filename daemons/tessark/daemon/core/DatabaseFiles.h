#pragma once
// The store's five SQLite files: name, creation script, size limit and the texts of their
// log lines, in the order Init opens them.

#include <cstddef>

namespace ocpp2 {

enum class DatabaseFile
{
    Settings,
    Metering,
    GatewayCache,
    AuthorizationCache,
    PersistentVariables,
};

struct DatabaseFileInfo
{
    DatabaseFile file;
    const char* fileName;
    const char* creationScript;
    std::size_t maxSize;
    const char* openFailure;
    const char* createFailure;
    // Null for the file that RemoveDatabaseFiles keeps.
    const char* removeFailure;
};

constexpr int kDatabaseFileCount = 5;
extern const DatabaseFileInfo kDatabaseFiles[kDatabaseFileCount];

// The monitor table that older settings files lack.
extern const char kCreateMonitorTable[];

} // namespace ocpp2
