#include "lmdb_db/DBErrorCode.h"

#include <QDebug>

#include <lmdb.h>

namespace {

struct LmdbPair
{
    int lmdb;
    DBErrorCode code;
};

// Looked up by exact value; fixed for the life of the process.
constexpr LmdbPair kLmdbTable[] = {
    {MDB_SUCCESS, DBErrorCode::Ok},
    {MDB_NOTFOUND, DBErrorCode::NotFound},
    {MDB_KEYEXIST, DBErrorCode::KeyExists},
    {MDB_PAGE_NOTFOUND, DBErrorCode::DbFailure},
    {MDB_CORRUPTED, DBErrorCode::DbFailure},
    {MDB_INVALID, DBErrorCode::DbFailure},
    {MDB_MAP_FULL, DBErrorCode::DbFailure},
    {MDB_PAGE_FULL, DBErrorCode::DbFailure},
    {MDB_INCOMPATIBLE, DBErrorCode::DbFailure},
    {MDB_BAD_TXN, DBErrorCode::DbFailure},
    {MDB_BAD_VALSIZE, DBErrorCode::DbFailure},
};

struct CodeName
{
    DBErrorCode code;
    const char* name;
};

constexpr CodeName kNames[] = {
    {DBErrorCode::Ok, "Ok"},
    {DBErrorCode::ReservedCode, "ReservedCode"},
    {DBErrorCode::CipherError, "CipherError"},
    {DBErrorCode::NotAllowed, "NotAllowed"},
    {DBErrorCode::UnknownHash, "UnknownHash"},
    {DBErrorCode::BadContent, "BadContent"},
    {DBErrorCode::FileError, "FileError"},
    {DBErrorCode::NoInstance, "NoInstance"},
    {DBErrorCode::NoFreeHash, "NoFreeHash"},
    {DBErrorCode::NotMounted, "NotMounted"},
    {DBErrorCode::DbFailure, "DbFailure"},
    {DBErrorCode::KeyExists, "KeyExists"},
    {DBErrorCode::NotInitialised, "NotInitialised"},
    {DBErrorCode::NotFound, "NotFound"},
};

} // namespace

const char* dbErrorCodeName(DBErrorCode code)
{
    for (const CodeName& entry : kNames) {
        if (entry.code == code)
            return entry.name;
    }
    return "Unknown";
}

DBErrorCode dbErrorFromLmdb(int lmdbResult)
{
    for (const LmdbPair& pair : kLmdbTable) {
        if (pair.lmdb == lmdbResult)
            return pair.code;
    }
    return DBErrorCode::NoInstance;
}

QDebug operator<<(QDebug debug, DBErrorCode code)
{
    debug << toInt(code);
    return debug;
}
