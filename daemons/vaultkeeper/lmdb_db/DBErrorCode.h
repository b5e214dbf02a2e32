#pragma once
// Outcome of every operation of the persistency daemon, also the "ret" of every PMNG method.
// Success is 1, not 0; every failure is negative.

#include <QtGlobal>

class QDebug;

enum class DBErrorCode : qint32 {
    Ok = 1,
    ReservedCode = -88,
    CipherError = -89,
    NotAllowed = -90,
    UnknownHash = -91,
    BadContent = -92,
    FileError = -93,
    NoInstance = -94,
    NoFreeHash = -95,
    NotMounted = -96,
    DbFailure = -97,
    KeyExists = -98,
    NotInitialised = -99,
    NotFound = -100,
};

// The enumerator's name ("Ok", "NotFound", ...); "Unknown" for any other value.
const char* dbErrorCodeName(DBErrorCode code);

// Translates an LMDB result by the fixed table; a result the table does not list is NoInstance.
DBErrorCode dbErrorFromLmdb(int lmdbResult);

constexpr qint32 toInt(DBErrorCode code)
{
    return static_cast<qint32>(code);
}

// Log lines print the number, as clients see it on the bus.
QDebug operator<<(QDebug debug, DBErrorCode code);
