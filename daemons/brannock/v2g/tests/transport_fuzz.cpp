// What the vehicle and the backend send us: trusted CA keys of a client hello, identifier
// texts, DER chain entries, certificate files, the vehicle's certificate installation request
// and the backend's Base64 EXI answer. The first byte picks the parser.

#include "v2g/certs/CertDigest.h"
#include "v2g/certs/IdentifierCheck.h"
#include "v2g/certs/PLACertVerifier.h"
#include "v2g/certs/SecureStorage.h"
#include "v2g/certs/cEVCertInstaller.h"

#include "core/limits/SeccUtils.h"

#include "halvard/VEnvironment.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// An empty handler, so the messages the parsers log for broken input cost no time and do not bury
// the fuzzer's own output.
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// Entries of two length bytes each followed by that many DER bytes.
std::vector<SccCertType> entries(const std::uint8_t* data, std::size_t size)
{
    // The entries point into the fuzz input instead of copying it, so they hold only while that
    // input does.
    std::vector<SccCertType> out;
    std::size_t at = 0;
    while (at + 2 <= size && out.size() < 255) {
        const std::size_t length = std::size_t(data[at]) << 8 | data[at + 1];
        at += 2;
        // A length beyond the input is cut to what is left: 00 03 AA BB CC 00 09 DD gives one
        // entry of three bytes and one of a single byte.
        const std::size_t take = length < size - at ? length : size - at;
        out.push_back({data + at, std::uint16_t(take)});
        at += take;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The static initialiser installs the handler on the first call only.
    static const bool installed = (qInstallMessageHandler(quiet), true);
    (void)installed;
    // An empty input has no byte to pick a parser, and the upper limit lets the 16-bit casts below
    // keep the whole length.
    if (size == 0 || size > 0xFFFF)
        return 0;
    const std::uint8_t* body = data + 1;
    const std::size_t length = size - 1;
    switch (data[0] % 6) {
    case 0:
        for (const std::uint8_t* hash : parseTrustedCaKeys(body, length)) {
            // A returned hash must have its full 20 bytes inside the body, as the view on the next
            // line takes only the pointer and no length.
            if (hash < body || hash + 20 > body + length)
                std::abort();
            (void)V2G::CertDigestView(hash).toString();
        }
        break;
    case 1: {
        const std::string text(reinterpret_cast<const char*>(body), length);
        for (int kind : {0, 1, 2}) {
            // The three kinds all share the result range 0 to 3.
            const int result = V2G::checkIdentifier(text, kind);
            if (result < 0 || result > 3)
                std::abort();
        }
        break;
    }
    case 2: {
        const std::vector<SccCertType> chain = entries(body, length);
        PLACertVerifier verifier;
        // The cast to eight bits loses nothing, because entries() stops at 255.
        const bool ok = verifier.init(chain.data(), std::uint8_t(chain.size()), false);
        if (ok != verifier.isValid())
            std::abort();
        break;
    }
    case 3:
        (void)V2G::parseCertificateChain(QByteArray(reinterpret_cast<const char*>(body), int(length)));
        break;
    case 4: {
        cEVCertInstaller installer;
        QString pcid;
        (void)installer.readPcid(body, std::uint16_t(length), pcid);
        break;
    }
    case 5: {
        cEVCertInstaller installer;
        // Encoding the raw bytes here makes the text valid Base64, so the mutations reach the EXI
        // decoding behind it.
        installer.setResponse(QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(body), int(length)).toBase64()));
        installer.setRequestSessionId(7);
        QByteArray exi;
        std::uint16_t encoded = 0;
        (void)installer.buildResponse(9, false, exi, encoded, true, 5);
        // The reported length must fit the buffer that came back with it.
        if (encoded > exi.size())
            std::abort();
        break;
    }
    }
    return 0;
}
