/*
 * Walks a DER certificate by tag and length to its public key bits and its key identifier, and
 * derives the SHA-1 key identifier as hex text. Reader is a cursor over a byte range: take hands
 * out an element's contents as a nested Reader and moves past it. readCertificateKey descends with
 * it in the fixed field order and leaves valid false at the first mismatch; subjectKeyIdentifier
 * then hashes the key it found.
 */
#include "CertificateKey.h"

#include <QByteArray>
#include <QCryptographicHash>

namespace zez_ship::wire {

namespace {

// One element: tag, definite length, contents.
class Reader
{
public:
    Reader(const uint8_t* begin, const uint8_t* end) : m_at(begin), m_end(end) {}

    bool atEnd() const { return m_at == m_end; }
    // An int, so that -1 at the end differs from every tag octet, 0xff included.
    int peekTag() const { return atEnd() ? -1 : *m_at; }

    // The next element, which must carry `tag`; false leaves nothing readable.
    bool take(uint8_t tag, Reader& contents)
    {
        if (atEnd() || *m_at != tag)
            return fail();
        const uint8_t* at = m_at + 1;
        if (at == m_end)
            return fail();
        size_t length = *at++;
        if (length & 0x80) {
            // Long form: 1 to 4 length octets, the shortest that holds the length.
            const size_t octets = length & 0x7f;
            // The remaining size is checked before *at is read. 0x80 (no length octets, the
            // indefinite form) and a leading zero octet are refused.
            if (octets == 0 || octets > 4 || static_cast<size_t>(m_end - at) < octets || *at == 0)
                return fail();
            length = 0;
            for (size_t i = 0; i < octets; ++i)
                length = (length << 8) | *at++;
            // 82 01 0a gives 0x010a = 266; 81 7f gives 127, which fits the short form and is
            // refused.
            if (length < 0x80)
                return fail();
        }
        if (static_cast<size_t>(m_end - at) < length)
            return fail();
        contents = Reader(at, at + length);
        m_at = at + length;
        return true;
    }
    bool skip(uint8_t tag)
    {
        Reader ignored(nullptr, nullptr);
        return take(tag, ignored);
    }
    // An absent optional element counts as success and moves nothing; one that is present but
    // malformed fails.
    bool skipIf(uint8_t tag) { return peekTag() != tag || skip(tag); }
    std::string bytes() const { return std::string(reinterpret_cast<const char*>(m_at), m_end - m_at); }

private:
    // The cursor then stands at the end, so atEnd() holds after a failure too: callers must test
    // take's result first.
    bool fail()
    {
        m_at = m_end;
        return false;
    }

    const uint8_t* m_at;
    const uint8_t* m_end;
};

constexpr uint8_t kSequence = 0x30;
constexpr uint8_t kInteger = 0x02;
constexpr uint8_t kBitString = 0x03;
constexpr uint8_t kOctetString = 0x04;
constexpr uint8_t kOid = 0x06;
constexpr uint8_t kBoolean = 0x01;
const std::string kSubjectKeyIdentifierOid("\x55\x1d\x0e", 3);

// Extensions: each an OID, an optional critical flag and the value's octets.
bool readExtensions(Reader extensions, CertificateKey& out)
{
    int found = 0;
    std::string identifier;
    bool readable = false;
    while (!extensions.atEnd()) {
        Reader extension(nullptr, nullptr), oid(nullptr, nullptr), value(nullptr, nullptr);
        if (!extensions.take(kSequence, extension) || !extension.take(kOid, oid) || !extension.skipIf(kBoolean)
            || !extension.take(kOctetString, value) || !extension.atEnd())
            return false;
        if (oid.bytes() != kSubjectKeyIdentifierOid)
            continue;
        ++found;
        Reader key(nullptr, nullptr);
        // The extension's octets hold a further OCTET STRING with the identifier. If that does not
        // read, the walk goes on and the certificate stays usable, unlike after a malformed
        // extension above.
        readable = value.take(kOctetString, key) && value.atEnd();
        identifier = readable ? key.bytes() : std::string();
    }
    // A repeated or unreadable extension names nothing.
    out.named = found == 1 && readable;
    if (out.named)
        out.namedIdentifier = identifier;
    return true;
}

} // namespace

CertificateKey readCertificateKey(const uint8_t* der, size_t size)
{
    CertificateKey out;
    if (!der)
        return out;
    Reader all(der, der + size);
    Reader certificate(nullptr, nullptr), tbs(nullptr, nullptr), info(nullptr, nullptr), key(nullptr, nullptr);
    if (!all.take(kSequence, certificate) || !all.atEnd() || !certificate.take(kSequence, tbs)
        || !certificate.skip(kSequence) || !certificate.skip(kBitString) || !certificate.atEnd())
        return out;
    // Version, serial number, signature algorithm, issuer, validity, subject, public key.
    if (!tbs.skipIf(0xa0) || !tbs.skip(kInteger) || !tbs.skip(kSequence) || !tbs.skip(kSequence)
        || !tbs.skip(kSequence) || !tbs.skip(kSequence) || !tbs.take(kSequence, info) || !info.skip(kSequence)
        || !info.take(kBitString, key) || !info.atEnd())
        return out;
    // The unique identifiers, primitive or constructed, then the extensions.
    for (const uint8_t tag : {0x81, 0xa1, 0x82, 0xa2})
        if (!tbs.skipIf(tag))
            return out;
    if (tbs.peekTag() == 0xa3) {
        Reader wrapper(nullptr, nullptr), extensions(nullptr, nullptr);
        if (!tbs.take(0xa3, wrapper) || !wrapper.take(kSequence, extensions) || !wrapper.atEnd()
            || !readExtensions(extensions, out))
            return out;
    }
    if (!tbs.atEnd())
        return out;
    std::string bits = key.bytes();
    // The first content octet counts the unused low bits of the last one, so it must exist and be
    // 0 to 7.
    if (bits.empty() || static_cast<uint8_t>(bits[0]) > 7)
        return out;
    const int unused = static_cast<uint8_t>(bits[0]);
    bits.erase(0, 1);
    // With 3 unused bits a last octet of 0xff becomes 0xf8; with 0 it stays. A key of no bits has
    // no octet to mask.
    if (!bits.empty())
        bits.back() = static_cast<char>(static_cast<uint8_t>(bits.back()) & (0xff << unused));
    out.publicKey = std::move(bits);
    out.valid = true;
    return out;
}

std::string subjectKeyIdentifier(const uint8_t* der, size_t size)
{
    const CertificateKey key = readCertificateKey(der, size);
    if (!key.valid)
        return {};
    // fromRawData makes no copy: key owns the bytes and must outlive the hashing.
    const QByteArray digest = QCryptographicHash::hash(
        QByteArray::fromRawData(key.publicKey.data(), static_cast<int>(key.publicKey.size())),
        QCryptographicHash::Sha1);
    const std::string ski = digest.toHex().toStdString();
    // A named identifier must equal the computed one; without a named one the computed one stands.
    if (key.named
        && QByteArray::fromRawData(key.namedIdentifier.data(), static_cast<int>(key.namedIdentifier.size())).toHex()
               .toStdString()
               != ski)
        return {};
    return ski;
}

} // namespace zez_ship::wire
