#pragma once
// The frames the crash writer stores, so that the test knows each one whole.

#include <QByteArray>
#include <QString>

namespace persistencytest {

inline QString writerId(int i)
{
    return QStringLiteral("msg-%1").arg(i);
}

// Frames of varying length, so that rows cross page borders at different points.
inline QByteArray writerFrame(int i)
{
    return "[2,\"" + writerId(i).toUtf8() + "\",\"TransactionEvent\",{\"seqNo\":" + QByteArray::number(i)
           + ",\"pad\":\"" + QByteArray(200 + i % 300, 'p') + "\"}]";
}

} // namespace persistencytest
