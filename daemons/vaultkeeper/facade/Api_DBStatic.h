#pragma once

#include "lmdb_db/DBErrorCode.h"

class IApi_DBStatic
{
public:
    virtual DBErrorCode checkDBDirMount() = 0;
    virtual ~IApi_DBStatic() = default;
};

class Api_DBStatic : public IApi_DBStatic
{
public:
    // Ok when the persistence directory exists as a directory, NotMounted otherwise.
    DBErrorCode checkDBDirMount() override;
};
