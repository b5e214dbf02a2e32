/*
 * A byte buffer that allocates late: until m_data exists, m_capacity is only the size the first
 * allocation will have. Append does the growing through ReserveCapacity, and loading a file is a
 * run of appends. A wiping buffer zeroes its storage before giving it back, so each path that
 * frees memory has to look at m_wipe.
 */
#include "keysmith/CByteArray.h"

#include "AtomicFile.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
constexpr unsigned int kDefaultCapacity = 256;
constexpr unsigned int kDefaultGrowStep = 1024;
constexpr unsigned int kMinGrowStep = 64;
constexpr size_t kReadChunk = 128;

// OPENSSL_cleanse cannot be optimised away like a memset before free.
void zero(void* p, size_t n)
{
    if (p && n)
        OPENSSL_cleanse(p, n);
}
} // namespace

CByteArray::CByteArray(bool wipe)
    : m_growStep(kDefaultGrowStep), m_capacity(kDefaultCapacity), m_length(0), m_wipe(wipe)
{
}

// The capacity is raised to cover the length: capacity 0 with length 300 gives 300. Nothing is
// allocated yet, and the bytes have no defined content until written.
CByteArray::CByteArray(unsigned int capacity, unsigned int length, unsigned int growStep, bool wipe)
    : m_growStep(std::max(growStep, kMinGrowStep)),
      m_capacity(std::max({capacity, kDefaultCapacity, length})),
      m_length(length),
      m_wipe(wipe)
{
}

CByteArray::CByteArray(const CByteArray& other)
    : m_growStep(other.m_growStep), m_capacity(other.m_capacity), m_length(0), m_wipe(other.m_wipe)
{
    if (other.m_data && other.m_length) {
        Allocate();
        std::memcpy(m_data, other.m_data, other.m_length);
        m_length = other.m_length;
    }
}

CByteArray& CByteArray::operator=(const CByteArray& other)
{
    if (this == &other)
        return *this;
    // Wiping is only ever switched on here, so a buffer that has held key bytes does not lose it
    // by a later assignment from a plain one.
    if (other.m_wipe)
        m_wipe = true;
    m_growStep = other.m_growStep;
    const bool sourceHasBytes = other.m_data && other.m_length;
    if (!m_data) {
        m_capacity = other.m_capacity;
        m_length = 0;
        if (sourceHasBytes) {
            Allocate();
            std::memcpy(m_data, other.m_data, other.m_length);
            m_length = other.m_length;
        }
        return *this;
    }
    if (!sourceHasBytes) {
        m_length = 0;
        return *this;
    }
    if (m_capacity < other.m_length) {
        // The old content is about to be replaced, so it is released rather than copied into the
        // larger block.
        Release(m_wipe);
        m_capacity = other.m_capacity;
        Allocate();
    }
    std::memcpy(m_data, other.m_data, other.m_length);
    m_length = other.m_length;
    return *this;
}

CByteArray::~CByteArray()
{
    Release(m_wipe);
}

// Const because the const operator[] also allocates on first use.
void CByteArray::Allocate() const
{
    if (!m_data && m_capacity)
        m_data = static_cast<uint8_t*>(std::malloc(m_capacity));
}

// The index must lie within the capacity. Writing through the reference does not change m_length.
uint8_t& CByteArray::operator[](int index)
{
    Allocate();
    return m_data[index];
}

const uint8_t& CByteArray::operator[](int index) const
{
    Allocate();
    return m_data[index];
}

// Zeroes the whole capacity whatever the wipe flag says, and keeps the storage for reuse.
void CByteArray::Clear()
{
    zero(m_data, m_data ? m_capacity : 0);
    m_length = 0;
}

void CByteArray::Release(bool wipe)
{
    if (m_data) {
        // The argument can add wiping but cannot turn off the buffer's own flag.
        if (wipe || m_wipe)
            zero(m_data, m_capacity);
        std::free(m_data);
        m_data = nullptr;
    }
    m_length = 0;
}

void CByteArray::ReserveCapacity(unsigned int size)
{
    if (!m_data) {
        m_capacity = std::max(m_capacity, size);
        return;
    }
    if (m_capacity >= size)
        return;
    // Not realloc, which may move the block and free the old one before it could be wiped.
    auto* grown = static_cast<uint8_t*>(std::malloc(size));
    if (m_length)
        std::memcpy(grown, m_data, m_length);
    if (m_wipe)
        zero(m_data, m_length);
    std::free(m_data);
    m_data = grown;
    m_capacity = size;
}

// With 250 of 256 bytes used and a step of 1024, appending 10 bytes reserves max(1274, 260) =
// 1274.
void CByteArray::Append(const void* source, unsigned int count)
{
    if (!source || !count)
        return;
    // The source may lie inside our own storage, which a reallocation frees.
    const bool inside = m_data && static_cast<const uint8_t*>(source) >= m_data
        && static_cast<const uint8_t*>(source) < m_data + m_capacity;
    const size_t offset = inside ? static_cast<const uint8_t*>(source) - m_data : 0;
    // Grow only when the bytes do not fit, then by at least growStep, so that a run of
    // small appends reallocates once per growStep bytes instead of on every append.
    if (!m_data || m_length + count > m_capacity)
        ReserveCapacity(std::max(m_length + m_growStep, m_length + count));
    Allocate();
    const void* from = inside ? m_data + offset : source;
    // memmove, since a source inside this buffer may overlap the destination.
    std::memmove(m_data + m_length, from, count);
    m_length += count;
}

bool CByteArray::AppendFileContent(const char* path, bool binary)
{
    if (!path)
        return false;
    FILE* file = std::fopen(path, binary ? "rbe" : "re");
    if (!file)
        return false;
    // The size only reserves room up front; a file that cannot seek is still read by the loop
    // below.
    if (std::fseek(file, 0, SEEK_END) == 0) {
        const long size = std::ftell(file);
        std::fseek(file, 0, SEEK_SET);
        if (size > 0)
            ReserveCapacity(m_length + static_cast<unsigned int>(size) + 1);
    }
    bool failed = false;
    for (;;) {
        uint8_t chunk[kReadChunk] = {};
        const size_t got = std::fread(chunk, 1, sizeof chunk, file);
        if (got > 0)
            Append(chunk, static_cast<unsigned int>(got));
        // The chunk may have held key material.
        zero(chunk, sizeof chunk);
        // A short read means end of file or an error, and ferror tells which. Bytes read before an
        // error stay appended.
        if (got < sizeof chunk) {
            failed = std::ferror(file) != 0;
            break;
        }
    }
    std::fclose(file);
    return !failed;
}

bool CByteArray::SaveToFile(const char* path, bool binary) const
{
    // Text and binary mode write the same bytes on this platform; the file is replaced as
    // a whole so that a key file is never left half written.
    (void)binary;
    if (!path)
        return false;
    // A buffer that was never allocated is written as an empty file, even if it was constructed
    // with a length.
    return keysmith::ReplaceFileContent(path, m_length ? m_data : nullptr, m_data ? m_length : 0);
}
