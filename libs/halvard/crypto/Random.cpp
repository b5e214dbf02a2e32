/*
 * Draws random bytes and bounded numbers from one process-wide Crypto++ pool, with a mutex around
 * each use.
 */
#include "halvard/Random.h"

#include <cryptopp/osrng.h>

#include <mutex>

namespace halvard {

namespace {

// The pool has no lock of its own.
std::mutex sPoolMutex;

CryptoPP::AutoSeededRandomPool& pool()
{
    static CryptoPP::AutoSeededRandomPool instance;
    return instance;
}

} // namespace

void RandomBytes(uint8_t* target, size_t length)
{
    if (target == nullptr || length == 0)
        return;
    std::lock_guard<std::mutex> lock(sPoolMutex);
    pool().GenerateBlock(target, length);
}

uint32_t RandomBelow(uint32_t bound)
{
    if (bound == 0)
        return 0;
    std::lock_guard<std::mutex> lock(sPoolMutex);
    // The upper limit is inclusive: a bound of 6 gives 0 to 5, and 0 would wrap without the check
    // above.
    return pool().GenerateWord32(0, bound - 1);
}

} // namespace halvard
