/*
 * Compares a digest borrowed from a client hello with a stored one, and renders either as short
 * text for display.
 */
#include "v2g/certs/CertDigest.h"

#include <cstring>

namespace V2G {

namespace {

// Drops a byte's leading zero, so the text is ambiguous: 0a 3f and a3 0f both give "a3f". Use
// matches() to compare digests.
std::string shortHex(const std::uint8_t* data, std::size_t count)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        if (data[i] >= 16)
            text += digits[data[i] >> 4];
        text += digits[data[i] & 15];
    }
    return text;
}

} // namespace

std::string CertDigestView::toString() const
{
    return m_data ? shortHex(m_data, 10) : std::string("Not_Valid");
}

bool matches(const CertificateHash& hash, const CertDigestView& view)
{
    // Both validity tests must come before memcmp, since an invalid view holds a null pointer.
    return hash.isValid() && view.isValid() && std::memcmp(hash.data(), view.data(), CertificateHash::Size) == 0;
}

std::string digestText(const CertificateHash& hash)
{
    return hash.toString().toStdString();
}

} // namespace V2G
