/*
 * Keeps small secrets on disk encrypted by a key that stays in the kernel keyring and is reached
 * through AF_ALG sockets. Encrypt and both Decrypt overloads first call Init, which loads the key
 * if needed and leaves one bound socket and one operation socket open for later calls. Encrypt
 * lays out a random prefix, a count byte, the data and padding, then pushes them through a
 * CCAAMCypherStream, which collects its own output. The Decrypt overloads run the same stream in
 * the other direction and let Unwrap strip that layout. Import and export move the key's blob
 * between a file and the keyring.
 */
#include "keysmith/CSecurityModule.h"

#include "keysmith/COpenSSLInitializer.h"
#include "kernelcrypto/KernelCrypto.h"

#include "AtomicFile.h"
#include "station/runtime.h"

#include <QtGlobal>

#include <fcntl.h>
#include <linux/if_alg.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/socket.h>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#ifndef SOL_ALG
#define SOL_ALG 279
#endif

namespace {
constexpr int32_t kUserKeyring = -4;
constexpr char kKeyType[] = "caam";
// Names the key in two places: in the keyring for adding and requesting, and as the value passed
// to ALG_SET_KEY. Both must use the same text or the cipher socket will not find the loaded key.
constexpr char kKeyDescription[] = "ayrc-axb5";
constexpr unsigned int kBlock = 16;
// One IV for every block of every file: changing it makes every stored key unreadable.
constexpr uint8_t kFixedIv[kBlock] = {0x3c, 0x91, 0x5e, 0x07, 0xd2, 0x68, 0xaf, 0x14,
                                      0x8b, 0x40, 0xe6, 0x2d, 0x79, 0xc5, 0x13, 0xba};
// Shared by every instance in the process. -1 leaves the prefix length random; 0 to 15 forces it.
std::atomic<int> g_fixedPrefix{-1};
} // namespace

int32_t add_key(const char* type, const char* description, const void* payload, unsigned long length,
                int32_t keyring)
{
    return kernelcrypto::addKey(type, description, payload, length, keyring);
}

CSecurityModule::CSecurityModule(const char* blobPath) : m_blobPath(blobPath) {}

CSecurityModule::~CSecurityModule()
{
    CloseSockets();
}

// Resetting both fields to -1 makes a second call harmless and lets Init start again, since Init
// takes m_algSocket != -1 to mean ready.
void CSecurityModule::CloseSockets()
{
    if (m_opSocket != -1)
        kernelcrypto::close(m_opSocket);
    if (m_algSocket != -1)
        kernelcrypto::close(m_algSocket);
    m_opSocket = -1;
    m_algSocket = -1;
}

void CSecurityModule::SetPrefixLengthForTesting(int n)
{
    // Only the low four bits count, so 18 becomes 2; a negative number restores random lengths.
    g_fixedPrefix = n < 0 ? -1 : (n & 0xF);
}

// Passes the three characters without a terminator, in the payload position where ImportCAAMKey
// passes a stored blob.
int32_t CSecurityModule::GenerateNewCAAMKey()
{
    return add_key(kKeyType, kKeyDescription, "new", 3, kUserKeyring);
}

// Returns the result of add_key, or -1 for a null path, -2 when the file cannot be opened and -3
// when it is empty.
int32_t CSecurityModule::ImportCAAMKey(const char* blobPath)
{
    if (!blobPath) {
        errno = EINVAL;
        return -1;
    }
    FILE* file = std::fopen(blobPath, "re");
    if (!file) {
        errno = ENOENT;
        return -2;
    }
    CByteArray blob(kBlock, 0, kBlock, true);
    for (;;) {
        uint8_t piece[kBlock];
        const size_t got = std::fread(piece, 1, sizeof piece, file);
        blob.Append(piece, unsigned(got));
        OPENSSL_cleanse(piece, sizeof piece);
        // A short read ends the loop, so a 32-byte file takes three reads, the last returning 0.
        if (got < sizeof piece)
            break;
    }
    std::fclose(file);
    if (blob.IsEmpty()) {
        errno = ENODATA;
        return -3;
    }
    return add_key(kKeyType, kKeyDescription, blob.Data(), blob.Length(), kUserKeyring);
}

// Reads the key in two steps: a null buffer asks for the size, then a second call fetches that
// many bytes. Nothing is opened or truncated at path until the whole blob has been read.
int CSecurityModule::ExportCAAMKey(int32_t keySerial, const char* path)
{
    if (!path) {
        errno = EINVAL;
        return -1;
    }
    const long length = kernelcrypto::readKey(keySerial, nullptr, 0);
    if (length < 0)
        return -2;
    if (length == 0) {
        errno = ENOKEY;
        return -3;
    }
    CByteArray blob(unsigned(length) + 1, unsigned(length) + 1, 64, true);
    std::memset(&blob[0], 0, size_t(length) + 1);
    const long read = kernelcrypto::readKey(keySerial, reinterpret_cast<char*>(&blob[0]), size_t(length));
    if (read < 0)
        return -5;
    if (read < length) {
        errno = ENODATA;
        return -5;
    }
    // Key material.
    const int fd = station::openPrivateFile(path, O_WRONLY | O_TRUNC);
    FILE* file = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
    if (!file) {
        // Without a FILE to own it, the descriptor has to be closed by hand.
        if (fd >= 0)
            ::close(fd);
        errno = ENOENT;
        return -6;
    }
    const bool written = std::fwrite(&blob[0], 1, size_t(length), file) == size_t(length);
    // Buffered bytes may reach the file only in fclose, so a full disk can show up here even after
    // fwrite succeeded. It runs on both outcomes so that the file is always closed.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        errno = EIO;
        return -7;
    }
    return 0;
}

bool CSecurityModule::HasLoadedCAAMKey()
{
    return kernelcrypto::requestKey(kKeyType, kKeyDescription, nullptr, 0) >= 0;
}

// Does its work once and then returns true at once while the sockets are open. After a failure it
// closes what it opened, so the next call tries everything again.
bool CSecurityModule::Init()
{
    if (!m_enabled)
        return false;
    if (m_algSocket != -1)
        return true;
    if (!HasLoadedCAAMKey()) {
        const int32_t imported = ImportCAAMKey(m_blobPath);
        // A failed import is logged but does not end Init; the socket setup below decides the
        // result.
        if (imported < 0) {
            const int error = errno;
            qCritical("Attention: SecurityModule caam key import failed: ret=%d, errno %d %s. This operation is "
                      "available only for the root user.",
                      imported, error, std::strerror(error));
        }
    }
    int code = 0;
    m_algSocket = kernelcrypto::socket(AF_ALG, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (m_algSocket < 0) {
        code = -1;
    } else {
        // Zeroed so that the feature and mask fields the code does not set stay 0.
        sockaddr_alg address{};
        address.salg_family = AF_ALG;
        std::strcpy(reinterpret_cast<char*>(address.salg_type), "skcipher");
        std::strcpy(reinterpret_cast<char*>(address.salg_name), "cbc(aes-caamkey)");
        if (kernelcrypto::bind(m_algSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            // Streams send their requests on this accepted socket; the bound socket only carries
            // the algorithm and key.
            code = -2;
        } else if ((m_opSocket = kernelcrypto::accept(m_algSocket, nullptr, nullptr)) < 0) {
            code = -3;
        } else if (kernelcrypto::setsockopt(m_algSocket, SOL_ALG, ALG_SET_KEY, kKeyDescription,
                                            sizeof kKeyDescription) != 0) {
            code = -4;
            const int error = errno;
            qCritical("CRITICAL ERROR: SecurityModule failed to setup hardware key for encryption and decryption.");
            errno = error;
        }
    }
    if (code == 0)
        return true;
    // Saved first because closing and logging may change errno, which callers read after a false
    // return.
    const int error = errno;
    CloseSockets();
    std::printf("SecurityModule init failed: ret=%d, errno %d\n", code, error);
    std::fflush(stdout);
    qCritical("CRITICAL ERROR: SecurityModule init failed: ret=%d, errno %d %s", code, error, std::strerror(error));
    errno = error;
    return false;
}

// Writes prefix (n + 1 bytes), count byte, data and p padding bytes, in that order. Unwrap depends
// on this layout, so both must change together.
bool CSecurityModule::Encrypt(const void* data, unsigned int length, const char* path)
{
    if (!data || !length || !path) {
        errno = EINVAL;
        return false;
    }
    if (!Init())
        return false;
    CCAAMCypherStream stream(true, m_opSocket);
    COpenSSLInitializer::GetInstance();
    uint8_t random[kBlock];
    if (RAND_bytes(random, sizeof random) != 1)
        return false;
    const int fixed = g_fixedPrefix;
    if (fixed >= 0)
        random[0] = uint8_t((random[0] & 0xF0) | fixed);
    // The low four bits of the first byte tell Unwrap how many more random bytes follow it; the
    // high four bits stay random.
    const unsigned int n = random[0] & 0xF;
    // Fills up to a whole block and is always 1 to 16. With n = 5 and length = 20, 27 % 16 is 11,
    // so p = 5 and the total is 32. An already aligned total gets 16 more bytes.
    const unsigned int p = kBlock - ((n + 2 + length) % kBlock);
    stream.ReserveCapacity(n + 2 + length + p);
    uint8_t count = 0;
    if (RAND_bytes(&count, 1) != 1)
        return false;
    // p is at most 16 and fits the low six bits that Unwrap reads; the top two bits stay random.
    count = uint8_t((count & 0xC0) | p);
    uint8_t padding[kBlock];
    if (RAND_bytes(padding, sizeof padding) != 1)
        return false;
    // The total is a multiple of kBlock, so the last Write empties the stream's block buffer and
    // no tail is left behind.
    if (!stream.Write(random, n + 1) || !stream.Write(&count, 1) || !stream.Write(data, length)
        || !stream.Write(padding, p))
        return false;
    // The whole file is replaced at once: a power loss never leaves a torn key file. Owner
    // only, as every file of key material.
    if (!keysmith::ReplaceFileContent(path, stream.Data(), stream.Length(), station::kPrivateFileMode)) {
        errno = EIO;
        return false;
    }
    return true;
}

bool CSecurityModule::Unwrap(const CByteArray& image, CByteArray& out) const
{
    const unsigned int t = image.Length();
    if (t < kBlock) {
        errno = EIO;
        return false;
    }
    const unsigned int n = image[0] & 0xF;
    // Needs the n + 2 header bytes and at least one more. This also keeps the read of the count
    // byte inside the image.
    if (t < n + 3) {
        errno = EIO;
        return false;
    }
    const unsigned int p = image[int(n + 1)] & 0x3F;
    // Checked before the subtraction below, which is unsigned and would wrap around. With t = 32,
    // n = 5 and p = 5, the data is 20 bytes starting at offset 7.
    if (p > t - n - 2) {
        errno = EIO;
        return false;
    }
    out.Append(image.Data() + n + 2, t - n - 2 - p);
    return true;
}

bool CSecurityModule::Decrypt(const char* path, CByteArray& out)
{
    out.SetWipe();
    if (!path) {
        errno = EINVAL;
        return false;
    }
    if (!Init())
        return false;
    CCAAMCypherStream stream(false, m_opSocket);
    FILE* file = std::fopen(path, "re");
    if (!file)
        return false;
    uint8_t chunk[kBlock];
    // Only full blocks are decrypted; a shorter tail ends the loop and is ignored.
    while (std::fread(chunk, 1, sizeof chunk, file) == sizeof chunk) {
        if (!stream.Write(chunk, sizeof chunk)) {
            const int error = errno;
            std::fclose(file);
            OPENSSL_cleanse(chunk, sizeof chunk);
            errno = error;
            return false;
        }
    }
    std::fclose(file);
    OPENSSL_cleanse(chunk, sizeof chunk);
    return Unwrap(stream, out);
}

bool CSecurityModule::Decrypt(const void* data, unsigned int length, CByteArray& out)
{
    out.SetWipe();
    if (!data || !length) {
        errno = EINVAL;
        return false;
    }
    if (!Init())
        return false;
    CCAAMCypherStream stream(false, m_opSocket);
    // Rounds down to whole blocks: 40 bytes give 32. Input under 16 bytes gives 0, skips Write and
    // is refused by Unwrap.
    const unsigned int whole = length - length % kBlock;
    if (whole && !stream.Write(data, whole))
        return false;
    return Unwrap(stream, out);
}

// Borrows opSocket: the destructor does not close it, so it must stay open while the stream is in
// use.
CCAAMCypherStream::CCAAMCypherStream(bool encrypt, int opSocket)
    : CByteArray(true), m_encrypt(encrypt), m_opSocket(opSocket)
{
    std::memcpy(m_iv, kFixedIv, sizeof m_iv);
}

CCAAMCypherStream::~CCAAMCypherStream()
{
    OPENSSL_cleanse(m_block, sizeof m_block);
}

// Accepts any length and sends a request whenever m_block is full; the remainder waits for the
// next call. Results are appended to the stream itself.
bool CCAAMCypherStream::Write(const void* data, unsigned int length)
{
    if (!data || !length) {
        errno = EINVAL;
        return false;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (length > 0) {
        // With 6 bytes waiting and 30 new ones, the loop takes 10, then 16, and keeps 4.
        const unsigned int take = std::min(length, kBlock - m_fill);
        std::memcpy(m_block + m_fill, bytes, take);
        m_fill += take;
        bytes += take;
        length -= take;
        if (m_fill < kBlock)
            continue;

        // One request per block: the operation and the IV travel as control messages.
        alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(uint32_t)) + CMSG_SPACE(sizeof(af_alg_iv) + kBlock)] = {};
        iovec io{m_block, kBlock};
        msghdr message{};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* op = CMSG_FIRSTHDR(&message);
        op->cmsg_level = SOL_ALG;
        op->cmsg_type = ALG_SET_OP;
        op->cmsg_len = CMSG_LEN(sizeof(uint32_t));
        const uint32_t operation = m_encrypt ? ALG_OP_ENCRYPT : ALG_OP_DECRYPT;
        std::memcpy(CMSG_DATA(op), &operation, sizeof operation);
        // Steps over the first message by its cmsg_len, so that field must be filled in before
        // this call.
        cmsghdr* ivMessage = CMSG_NXTHDR(&message, op);
        ivMessage->cmsg_level = SOL_ALG;
        ivMessage->cmsg_type = ALG_SET_IV;
        ivMessage->cmsg_len = CMSG_LEN(sizeof(af_alg_iv) + kBlock);
        auto* iv = reinterpret_cast<af_alg_iv*>(CMSG_DATA(ivMessage));
        iv->ivlen = kBlock;
        std::memcpy(iv->iv, m_iv, kBlock);

        if (kernelcrypto::sendmsg(m_opSocket, &message, 0) != ssize_t(kBlock))
            return false;
        // The result overwrites the input in m_block, which is why it is appended before the
        // buffer is marked empty.
        if (kernelcrypto::recv(m_opSocket, m_block, kBlock, 0) != ssize_t(kBlock))
            return false;
        Append(m_block, kBlock);
        m_fill = 0;
    }
    return true;
}
