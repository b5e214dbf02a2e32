#pragma once

#include <QByteArray>
#include <QString>

namespace vas {
// A mirror write waits this long at most: the mirror must never hold up the real exchange.
constexpr int kMirrorWriteWaitMs = 100;

// The text a mirror end reports for bytes it read: one character per byte, up to the first
// zero byte.
inline QString mirrorText(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.constData());
}
} // namespace vas
