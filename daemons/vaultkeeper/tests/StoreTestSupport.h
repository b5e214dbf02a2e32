#pragma once
// Helpers of the store tests: result printing and the on-disk view through mdb_dump/mdb_load.

#include "lmdb_db/DBErrorCode.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <ostream>

inline void PrintTo(DBErrorCode code, std::ostream* os)
{
    *os << toInt(code) << " (" << dbErrorCodeName(code) << ")";
}

inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QByteArray& bytes, std::ostream* os)
{
    *os << '"' << bytes.toPercentEncoding(" {}[]\":,/=+").toStdString() << '"';
}

namespace storetest {

// The printable dump of an environment directory ("mdb_dump -p"); empty when it failed.
QString mdbDumpText(const QString& directory);
// The records of an environment directory, as bytes.
QMap<QByteArray, QByteArray> mdbRecords(const QString& directory);
// Loads key/value pairs into a (new) environment with "mdb_load -T"; true on success.
bool mdbLoad(const QString& directory, const QList<QPair<QByteArray, QByteArray>>& records);

// The survive list record as it must read for these keys.
QByteArray surviveRecord(const QStringList& keys);

} // namespace storetest
