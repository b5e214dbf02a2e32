// Software stand-in for a kernel with the "caam" key type and "cbc(aes-caamkey)": keys of
// the user keyring are files under <root>/run/kernelcrypto/ (a "reboot" is removing them),
// a key blob is the key itself, and every request on an operation socket runs one AES-256
// CBC pass in this process. STATION_KERNELCRYPTO_FAIL (comma list of import, bind, accept,
// setkey, short) makes the named step fail the way the kernel would.
#include "kernelcrypto/KernelCrypto.h"

#include "station/runtime.h"

#include <fcntl.h>
#include <linux/if_alg.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#ifndef SOL_ALG
#define SOL_ALG 279
#endif

namespace kernelcrypto {

namespace {

constexpr KeySerial kSerial = 0x2a0001;
constexpr size_t kKeyLength = 32;
constexpr size_t kBlock = 16;

struct Socket
{
    bool operation = false;
    bool bound = false;
    int parent = -1;
    std::string keyDescription;
    std::vector<unsigned char> pending;
};

std::mutex g_mutex;
std::map<int, Socket> g_sockets;

bool failing(const char* step)
{
    const char* list = std::getenv("STATION_KERNELCRYPTO_FAIL");
    if (!list)
        return false;
    std::stringstream items(list);
    std::string item;
    while (std::getline(items, item, ','))
        if (item == step)
            return true;
    return false;
}

std::string keyFile(const std::string& type, const std::string& description)
{
    return station::path("/run/kernelcrypto/") + type + "." + description;
}

bool readKeyFile(const std::string& path, std::vector<unsigned char>& key)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    key.assign(kKeyLength + 1, 0);
    const ssize_t got = ::read(fd, key.data(), key.size());
    ::close(fd);
    key.resize(got > 0 ? size_t(got) : 0);
    return key.size() == kKeyLength;
}

bool writeKeyFile(const std::string& path, const unsigned char* key)
{
    ::mkdir(station::path("/run").c_str(), 0755);
    ::mkdir(station::path("/run/kernelcrypto").c_str(), 0700);
    const int fd = station::openPrivateFile(path, O_WRONLY | O_TRUNC);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, key, kKeyLength) == ssize_t(kKeyLength);
    return ::close(fd) == 0 && written;
}

Socket* find(int fd)
{
    auto it = g_sockets.find(fd);
    return it == g_sockets.end() ? nullptr : &it->second;
}

int newFd()
{
    return ::eventfd(0, EFD_CLOEXEC);
}

} // namespace

KeySerial addKey(const char* type, const char* description, const void* payload, size_t length, KeySerial keyring)
{
    if (!type || !description || std::strcmp(type, "caam") != 0) {
        errno = ENODEV;
        return -1;
    }
    if (failing("import") || keyring != -4) {
        errno = EPERM;
        return -1;
    }
    unsigned char key[kKeyLength];
    if (length == 3 && std::memcmp(payload, "new", 3) == 0) {
        RAND_bytes(key, sizeof key);
    } else if (length == kKeyLength && payload) {
        std::memcpy(key, payload, kKeyLength);
    } else {
        errno = EINVAL;
        return -1;
    }
    if (!writeKeyFile(keyFile(type, description), key)) {
        errno = EIO;
        return -1;
    }
    return kSerial;
}

KeySerial requestKey(const char* type, const char* description, const char*, KeySerial)
{
    std::vector<unsigned char> key;
    if (!type || !description || !readKeyFile(keyFile(type, description), key)) {
        errno = ENOKEY;
        return -1;
    }
    return kSerial;
}

long readKey(KeySerial serial, char* buffer, size_t bufferLength)
{
    std::vector<unsigned char> key;
    if (serial != kSerial || !readKeyFile(keyFile("caam", "ayrc-axb5"), key)) {
        errno = ENOKEY;
        return -1;
    }
    if (buffer)
        std::memcpy(buffer, key.data(), std::min(bufferLength, key.size()));
    return long(key.size());
}

int socket(int domain, int type, int protocol)
{
    if (domain != AF_ALG || (type & ~SOCK_CLOEXEC) != SOCK_SEQPACKET || protocol != 0) {
        errno = EAFNOSUPPORT;
        return -1;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    const int fd = newFd();
    if (fd >= 0)
        g_sockets[fd] = Socket{};
    return fd;
}

int bind(int fd, const struct sockaddr* address, socklen_t length)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    Socket* s = find(fd);
    if (!s) {
        errno = EBADF;
        return -1;
    }
    const auto* alg = reinterpret_cast<const sockaddr_alg*>(address);
    if (failing("bind") || length < sizeof(sockaddr_alg) || alg->salg_family != AF_ALG
        || std::strcmp(reinterpret_cast<const char*>(alg->salg_type), "skcipher") != 0
        || std::strcmp(reinterpret_cast<const char*>(alg->salg_name), "cbc(aes-caamkey)") != 0) {
        errno = ENOENT;
        return -1;
    }
    s->bound = true;
    return 0;
}

int accept(int fd, struct sockaddr*, socklen_t*)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    Socket* s = find(fd);
    if (!s || !s->bound || failing("accept")) {
        errno = s ? EINVAL : EBADF;
        return -1;
    }
    const int op = newFd();
    if (op < 0)
        return -1;
    Socket operation;
    operation.operation = true;
    operation.parent = fd;
    g_sockets[op] = operation;
    return op;
}

int setsockopt(int fd, int level, int name, const void* value, socklen_t length)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    Socket* s = find(fd);
    if (!s) {
        errno = EBADF;
        return -1;
    }
    if (level != SOL_ALG || name != ALG_SET_KEY || !value || length == 0) {
        errno = ENOPROTOOPT;
        return -1;
    }
    // "cbc(aes-caamkey)" takes the keyring description of a "caam" key, NUL included.
    const std::string description(static_cast<const char*>(value), strnlen(static_cast<const char*>(value), length));
    std::vector<unsigned char> key;
    if (failing("setkey") || description.size() + 1 != length || !readKeyFile(keyFile("caam", description), key)) {
        errno = ENOKEY;
        return -1;
    }
    s->keyDescription = description;
    return 0;
}

ssize_t sendmsg(int fd, const struct msghdr* message, int)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    Socket* s = find(fd);
    Socket* parent = s ? find(s->parent) : nullptr;
    if (!s || !s->operation || !parent) {
        errno = EBADF;
        return -1;
    }
    int operation = -1;
    const unsigned char* iv = nullptr;
    for (cmsghdr* c = CMSG_FIRSTHDR(message); c; c = CMSG_NXTHDR(const_cast<msghdr*>(message), c)) {
        if (c->cmsg_level != SOL_ALG)
            continue;
        if (c->cmsg_type == ALG_SET_OP)
            std::memcpy(&operation, CMSG_DATA(c), sizeof operation);
        if (c->cmsg_type == ALG_SET_IV) {
            const auto* setIv = reinterpret_cast<const af_alg_iv*>(CMSG_DATA(c));
            if (setIv->ivlen == kBlock)
                iv = setIv->iv;
        }
    }
    std::vector<unsigned char> key;
    if ((operation != ALG_OP_ENCRYPT && operation != ALG_OP_DECRYPT) || !iv || message->msg_iovlen != 1
        || message->msg_iov[0].iov_len % kBlock != 0 || !readKeyFile(keyFile("caam", parent->keyDescription), key)) {
        errno = EINVAL;
        return -1;
    }
    const size_t length = message->msg_iov[0].iov_len;
    std::vector<unsigned char> out(length + kBlock);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    const bool ok = ctx && EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(), iv, operation == ALG_OP_ENCRYPT)
        && EVP_CIPHER_CTX_set_padding(ctx, 0)
        && EVP_CipherUpdate(ctx, out.data(), &n, static_cast<const unsigned char*>(message->msg_iov[0].iov_base),
                            int(length));
    EVP_CIPHER_CTX_free(ctx);
    std::fill(key.begin(), key.end(), 0);
    if (!ok) {
        errno = EINVAL;
        return -1;
    }
    out.resize(size_t(n));
    s->pending = out;
    // A short transfer, as a kernel under memory pressure may report.
    return failing("short") ? ssize_t(length / 2) : ssize_t(length);
}

ssize_t recv(int fd, void* buffer, size_t length, int)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    Socket* s = find(fd);
    if (!s || !s->operation) {
        errno = EBADF;
        return -1;
    }
    const size_t n = std::min(length, s->pending.size());
    std::memcpy(buffer, s->pending.data(), n);
    std::fill(s->pending.begin(), s->pending.end(), 0);
    s->pending.clear();
    return ssize_t(n);
}

int close(int fd)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_sockets.erase(fd);
    return ::close(fd);
}

} // namespace kernelcrypto
