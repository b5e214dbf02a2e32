#pragma once

#include <QList>

class Api_DB;

class IApi_DBAddOns
{
public:
    // A fresh random hash: never 0 and never one of inUse.
    virtual quint32 generateHash(const QList<quint32>& inUse) = 0;
    virtual void deleteDatabase(Api_DB* database) = 0;
    virtual ~IApi_DBAddOns() = default;
};

class Api_DBAddOns : public IApi_DBAddOns
{
public:
    quint32 generateHash(const QList<quint32>& inUse) override;
    void deleteDatabase(Api_DB* database) override;
};
