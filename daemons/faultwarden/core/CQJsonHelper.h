#pragma once
// Collects one freeze frame: current values, properties of the peers and the system files.
// Runs on pool threads: it reads over a bus connection of the calling thread, never touches
// objects of the main thread.

#include "CFreezeFrame.h"

class CCurrentValues;

class CQJsonHelper
{
public:
    explicit CQJsonHelper(const CCurrentValues& current);

    CFreezeFrame collect() const;

    // Wi-Fi state and MAC once at start (blocking reads: run on a pool thread).
    static void readInitialValues(CCurrentValues& current);
    // Asks the co-processor to clear its power-board codes (blocking: run on a pool thread).
    static void clearPowerBoardCodes();
    // Drops the calling thread's bus peers. A thread's own objects die only after anyone
    // joining it has gone on, so a pool that ends must have each thread call this first.
    static void releaseThreadPeers();

    // Parses colon-separated hexadecimal bytes; false (frame untouched) with fewer than six parts.
    static bool parseMac(const QString& text, CFreezeFrame& frame);

    // How long one property read may take, so a hanging peer holds its pool thread only briefly.
    static constexpr int kReadTimeoutMs = 3000;
    // How long one freeze frame can take with every peer hanging (its thirteen reads, and room).
    static constexpr int kCollectBoundMs = 16 * kReadTimeoutMs;

private:
    const CCurrentValues& m_current;
};
