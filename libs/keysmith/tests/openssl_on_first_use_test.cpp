// A program that opens OpenSSL on first use: libcrypto is not mapped before the first call,
// concurrent first calls from many threads all reach the real functions with every argument
// register intact, and OpenSSL's error queue reads as with the library linked.

#include "stationtest/ResidentMemory.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace {

bool mapped(const std::string& library)
{
    return stationtest::mapsFile(::getpid(), library);
}

// SHA-256 of "abc" as hex.
const char* const kAbcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

std::string sha256Hex(const std::string& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr) != 1)
        return "failed";
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < size; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

} // namespace

TEST(OpenSslOnFirstUse, OpenedByTheFirstCallOfManyThreadsAtOnce)
{
    ASSERT_FALSE(mapped("libcrypto.so")) << "OpenSSL was loaded at start";
    ASSERT_FALSE(mapped("libssl.so"));

    std::vector<std::string> digests(16);
    std::vector<std::thread> threads;
    for (std::string& digest : digests)
        threads.emplace_back([&digest] { digest = sha256Hex("abc"); });
    for (std::thread& thread : threads)
        thread.join();

    for (const std::string& digest : digests)
        EXPECT_EQ(digest, kAbcDigest);
    EXPECT_TRUE(mapped("libcrypto.so"));
    EXPECT_TRUE(mapped("libssl.so"));
}

TEST(OpenSslOnFirstUse, ResultsAndErrorsPassThrough)
{
    EXPECT_EQ(sha256Hex("abc"), kAbcDigest);
    ERR_clear_error();
    EXPECT_EQ(BIO_new_file("/nonexistent/openssl-on-first-use", "r"), nullptr);
    EXPECT_NE(ERR_peek_error(), 0ul);
    ERR_clear_error();
    EXPECT_EQ(ERR_peek_error(), 0ul);

    // A memory BIO round trip: pointers, sizes and a control call through the stubs.
    BIO* bio = BIO_new(BIO_s_mem());
    ASSERT_NE(bio, nullptr);
    char* data = nullptr;
    EXPECT_EQ(BIO_get_mem_data(bio, &data), 0);
    BIO_free(bio);
}
