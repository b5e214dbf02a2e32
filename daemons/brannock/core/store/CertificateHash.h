#pragma once
// The leading digest of a certificate list, as the co-processor reports it.

#include <QString>

#include <array>
#include <cstdint>

namespace V2G {

class CertificateHash
{
public:
    static constexpr int Size = 20;

    // The first entry of the "hashes" array, Base64; valid only when it decodes to 20 bytes.
    static CertificateHash fromHashesJson(const QString& text);

    bool isValid() const { return m_valid; }
    // The 20 digest bytes (zero while not valid).
    const std::uint8_t* data() const { return reinterpret_cast<const std::uint8_t*>(m_words.data()); }
    // First ten bytes in short hex ("a", "3f") followed by "...", or "Not_Valid".
    QString toString() const;
    bool operator==(const CertificateHash& other) const { return m_valid == other.m_valid && m_words == other.m_words; }

private:
    std::array<std::uint32_t, 5> m_words{};
    bool m_valid = false;
};

} // namespace V2G
