#pragma once
// Collects one freeze frame: current values, properties of the peers and the system files.
// Runs on pool threads: it reads over a bus connection of the calling thread, never touches
// objects of the main thread.

#include "CFreezeFrame.h"

#include <QVariant>

class CCurrentValues;

namespace FaultwardenPeers {
struct Address;
}

class CQJsonHelper
{
public:
    explicit CQJsonHelper(const CCurrentValues& current);

    CFreezeFrame collect() const;

    // A blocking property read; invalid when the peer does not answer in time.
    QVariant readProperty(const FaultwardenPeers::Address& peer, const char* property) const;

    // Parses colon-separated hexadecimal bytes; false (frame untouched) with fewer than six parts.
    static bool parseMac(const QString& text, CFreezeFrame& frame);

    // How long one property read may take, so a hanging peer holds its pool thread only briefly.
    static constexpr int kReadTimeoutMs = 3000;
    // How long one freeze frame can take with every peer hanging (its thirteen reads, and room).
    static constexpr int kCollectBoundMs = 16 * kReadTimeoutMs;

private:
    const CCurrentValues& m_current;
};
