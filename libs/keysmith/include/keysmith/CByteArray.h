#pragma once
// Growable byte buffer for key material: a wiping buffer zeroes its storage before the
// heap gets it back. Storage is allocated on first use, so empty buffers cost no heap.

#include <cstdint>

class CByteArray
{
public:
    explicit CByteArray(bool wipe = false);
    CByteArray(unsigned int capacity, unsigned int length, unsigned int growStep, bool wipe);
    CByteArray(const CByteArray& other);
    CByteArray& operator=(const CByteArray& other);
    ~CByteArray();

    // The index is not checked; the storage is allocated first when there is none.
    uint8_t& operator[](int index);
    const uint8_t& operator[](int index) const;

    void Clear();
    void ReserveCapacity(unsigned int size);
    void Append(const void* source, unsigned int count);
    bool AppendFileContent(const char* path, bool binary);
    bool SaveToFile(const char* path, bool binary) const;
    void Release(bool wipe);

    unsigned int Length() const { return m_length; }
    unsigned int Capacity() const { return m_capacity; }
    unsigned int GrowStep() const { return m_growStep; }
    bool IsEmpty() const { return m_length == 0; }
    bool HasStorage() const { return m_data != nullptr; }
    bool IsWipe() const { return m_wipe; }
    // Sticky: no operation of the buffer clears it again.
    void SetWipe() { m_wipe = true; }
    // Null while there is no storage.
    const uint8_t* Data() const { return m_data; }
    uint8_t* Data() { return m_data; }
    const char* Chars() const { return reinterpret_cast<const char*>(m_data); }

private:
    void Allocate() const;

    unsigned int m_growStep;
    mutable unsigned int m_capacity;
    unsigned int m_length;
    mutable uint8_t* m_data = nullptr;
    bool m_wipe;
};
