// The hardware-bound key through the kernel seam; in this build the seam is the software
// stand-in, whose keyring lives under the scratch root.
#include "KeysmithTest.h"
#include "stationtest/LogCapture.h"

#include "keysmith/CSecurityModule.h"
#include "kernelcrypto/KernelCrypto.h"

#include "stationtest/ScratchRoot.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <linux/if_alg.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

using stationtest::LogCapture;

using keysmithtest::text;

namespace {

class KeysmithHardwareKey : public ::testing::Test
{
protected:
    void SetUp() override
    {
        blob = root.file(QStringLiteral("/media/persistence/secrets/caam_key_blob.bin")).toLocal8Bit();
        ASSERT_TRUE(root.makeDir(QStringLiteral("/media/persistence/secrets")));
        // A key made once and kept as its blob, as on a provisioned station.
        const int32_t serial = CSecurityModule::GenerateNewCAAMKey();
        ASSERT_GT(serial, 0);
        ASSERT_EQ(CSecurityModule::ExportCAAMKey(serial, blob.constData()), 0);
        reboot();
    }
    void TearDown() override
    {
        CSecurityModule::SetPrefixLengthForTesting(-1);
        qunsetenv("STATION_KERNELCRYPTO_FAIL");
    }
    // The kernel forgets its keys.
    void reboot() { QDir(root.file(QStringLiteral("/run/kernelcrypto"))).removeRecursively(); }
    QString file(const QString& name) const { return root.path() + QLatin1Char('/') + name; }
    QByteArray read(const QString& name) const
    {
        QFile f(file(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void write(const QString& name, const QByteArray& bytes) const
    {
        QFile f(file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    stationtest::ScratchRoot root;
    QByteArray blob;
};

TEST_F(KeysmithHardwareKey, RoundTripImportsTheBlobAfterARestart)
{
    CSecurityModule module(blob.constData());
    EXPECT_FALSE(CSecurityModule::HasLoadedCAAMKey());
    const QByteArray secret("-----BEGIN PRIVATE KEY-----\nnot really a key but long enough to span blocks\n");
    const QByteArray path = file(QStringLiteral("key.encr")).toLocal8Bit();
    ASSERT_TRUE(module.Encrypt(secret.constData(), unsigned(secret.size()), path.constData()));
    EXPECT_TRUE(CSecurityModule::HasLoadedCAAMKey());
    const QByteArray stored = read(QStringLiteral("key.encr"));
    EXPECT_EQ(stored.size() % 16, 0);
    EXPECT_GE(stored.size(), secret.size() + 2);
    EXPECT_FALSE(stored.contains("PRIVATE KEY"));

    CByteArray out;
    ASSERT_TRUE(module.Decrypt(path.constData(), out));
    EXPECT_TRUE(out.IsWipe());
    EXPECT_EQ(text(out), secret);

    // Another module after a restart brings the key back from its blob.
    reboot();
    CSecurityModule again(blob.constData());
    CByteArray second;
    second.Append("x", 1);
    ASSERT_TRUE(again.Decrypt(path.constData(), second));
    EXPECT_EQ(text(second), "x" + secret);

    CByteArray fromMemory;
    ASSERT_TRUE(again.Decrypt(stored.constData(), unsigned(stored.size()), fromMemory));
    EXPECT_EQ(text(fromMemory), secret);
}

TEST_F(KeysmithHardwareKey, FileSizesFollowTheFormat)
{
    CSecurityModule::SetPrefixLengthForTesting(0);
    CSecurityModule module(blob.constData());
    const struct
    {
        int payload;
        int fileSize;
    } cases[] = {{13, 16}, {14, 32}, {1, 16}, {29, 32}, {30, 48}};
    for (const auto& c : cases) {
        const QByteArray payload(c.payload, 'p');
        const QByteArray path = file(QStringLiteral("sized.encr")).toLocal8Bit();
        ASSERT_TRUE(module.Encrypt(payload.constData(), unsigned(payload.size()), path.constData()));
        EXPECT_EQ(read(QStringLiteral("sized.encr")).size(), c.fileSize) << c.payload;
        CByteArray out;
        ASSERT_TRUE(module.Decrypt(path.constData(), out));
        EXPECT_EQ(text(out), payload);
    }
}

TEST_F(KeysmithHardwareKey, DecryptChecksGiveEio)
{
    CSecurityModule module(blob.constData());
    const QByteArray payload("0123456789abcdefghij");
    const QByteArray good = file(QStringLiteral("good.encr")).toLocal8Bit();
    ASSERT_TRUE(module.Encrypt(payload.constData(), unsigned(payload.size()), good.constData()));
    const QByteArray image = read(QStringLiteral("good.encr"));

    for (const QByteArray& content : {QByteArray(), image.left(15)}) {
        write(QStringLiteral("short.encr"), content);
        CByteArray out;
        errno = 0;
        EXPECT_FALSE(module.Decrypt(file(QStringLiteral("short.encr")).toLocal8Bit().constData(), out));
        EXPECT_EQ(errno, EIO);
    }
    // A trailing piece shorter than a block is ignored.
    write(QStringLiteral("trailing.encr"), image + "z");
    CByteArray out;
    ASSERT_TRUE(module.Decrypt(file(QStringLiteral("trailing.encr")).toLocal8Bit().constData(), out));
    EXPECT_EQ(text(out), payload);

    // A count byte that announces more padding than there is.
    int algorithm = kernelcrypto::socket(AF_ALG, SOCK_SEQPACKET, 0);
    ASSERT_TRUE(module.Init());
    ASSERT_GE(algorithm, 0);
    sockaddr_alg address{};
    address.salg_family = AF_ALG;
    std::strcpy(reinterpret_cast<char*>(address.salg_type), "skcipher");
    std::strcpy(reinterpret_cast<char*>(address.salg_name), "cbc(aes-caamkey)");
    ASSERT_EQ(kernelcrypto::bind(algorithm, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const int operation = kernelcrypto::accept(algorithm, nullptr, nullptr);
    ASSERT_EQ(kernelcrypto::setsockopt(algorithm, 279, ALG_SET_KEY, "ayrc-axb5", 10), 0);
    {
        CCAAMCypherStream stream(true, operation);
        uint8_t plain[16] = {0x00, 0x3F, 'a', 'b'};
        ASSERT_TRUE(stream.Write(plain, sizeof plain));
        const QByteArray crafted(stream.Chars(), int(stream.Length()));
        CByteArray bad;
        errno = 0;
        EXPECT_FALSE(module.Decrypt(crafted.constData(), unsigned(crafted.size()), bad));
        EXPECT_EQ(errno, EIO);
        EXPECT_EQ(bad.Length(), 0u);
    }
    {
        // 20 bytes: one block transformed, four pending; 12 more complete the second.
        CCAAMCypherStream stream(true, operation);
        const QByteArray bytes(32, 'w');
        ASSERT_TRUE(stream.Write(bytes.constData(), 20));
        EXPECT_EQ(stream.Length(), 16u);
        EXPECT_EQ(stream.Pending(), 4u);
        ASSERT_TRUE(stream.Write(bytes.constData(), 12));
        EXPECT_EQ(stream.Length(), 32u);
        EXPECT_EQ(stream.Pending(), 0u);
        errno = 0;
        EXPECT_FALSE(stream.Write(nullptr, 3));
        EXPECT_EQ(errno, EINVAL);
    }
    kernelcrypto::close(operation);
    kernelcrypto::close(algorithm);
}

TEST_F(KeysmithHardwareKey, AnotherKeyDoesNotCrash)
{
    CSecurityModule module(blob.constData());
    const QByteArray payload(200, 'k');
    const QByteArray path = file(QStringLiteral("k.encr")).toLocal8Bit();
    ASSERT_TRUE(module.Encrypt(payload.constData(), unsigned(payload.size()), path.constData()));
    reboot();
    ASSERT_GT(CSecurityModule::GenerateNewCAAMKey(), 0);
    CSecurityModule other(blob.constData());
    CByteArray out;
    if (other.Decrypt(path.constData(), out)) {
        EXPECT_NE(text(out), payload);
    }
}

TEST_F(KeysmithHardwareKey, ImportAndExportCodes)
{
    errno = 0;
    EXPECT_EQ(CSecurityModule::ImportCAAMKey(nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(CSecurityModule::ImportCAAMKey(file(QStringLiteral("missing")).toLocal8Bit().constData()), -2);
    EXPECT_EQ(errno, ENOENT);
    write(QStringLiteral("empty.blob"), QByteArray());
    EXPECT_EQ(CSecurityModule::ImportCAAMKey(file(QStringLiteral("empty.blob")).toLocal8Bit().constData()), -3);
    EXPECT_EQ(errno, ENODATA);
    EXPECT_GT(CSecurityModule::ImportCAAMKey(blob.constData()), 0);

    EXPECT_EQ(CSecurityModule::ExportCAAMKey(1, nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(CSecurityModule::ExportCAAMKey(12345, file(QStringLiteral("x.blob")).toLocal8Bit().constData()), -2);
    const int32_t serial = CSecurityModule::ImportCAAMKey(blob.constData());
    EXPECT_EQ(CSecurityModule::ExportCAAMKey(serial, file(QStringLiteral("no/dir/x.blob")).toLocal8Bit().constData()), -6);
    EXPECT_EQ(errno, ENOENT);
    ASSERT_EQ(CSecurityModule::ExportCAAMKey(serial, file(QStringLiteral("copy.blob")).toLocal8Bit().constData()), 0);
    QFile original(QString::fromLocal8Bit(blob));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(read(QStringLiteral("copy.blob")), original.readAll());
}

TEST_F(KeysmithHardwareKey, InitFailuresAreRetriedOnTheNextCall)
{
    const struct
    {
        const char* step;
        int code;
    } cases[] = {{"bind", -2}, {"accept", -3}, {"setkey", -4}};
    for (const auto& c : cases) {
        CSecurityModule module(blob.constData());
        qputenv("STATION_KERNELCRYPTO_FAIL", c.step);
        LogCapture log;
        EXPECT_FALSE(module.Init()) << c.step;
        EXPECT_EQ(log.lines().filter(QStringLiteral("CRITICAL ERROR: SecurityModule init failed: ret=%1, errno ").arg(c.code)).size(),
                  1)
            << c.step;
        EXPECT_EQ(log.contains(QStringLiteral(
                      "CRITICAL ERROR: SecurityModule failed to setup hardware key for encryption and decryption.")),
                  c.code == -4);
        qunsetenv("STATION_KERNELCRYPTO_FAIL");
        EXPECT_TRUE(module.Init()) << c.step;
    }

    reboot();
    qputenv("STATION_KERNELCRYPTO_FAIL", "import");
    LogCapture log;
    CSecurityModule module(blob.constData());
    EXPECT_FALSE(module.Init());
    EXPECT_TRUE(log.contains(QStringLiteral("Attention: SecurityModule caam key import failed: ret=-1, errno 1 ")));
    EXPECT_TRUE(log.contains(QStringLiteral("CRITICAL ERROR: SecurityModule init failed: ret=-4")));
    qunsetenv("STATION_KERNELCRYPTO_FAIL");
    EXPECT_TRUE(module.Init());

    CSecurityModule disabled(blob.constData());
    disabled.SetEnabled(false);
    EXPECT_FALSE(disabled.Init());
    const QByteArray data("abc");
    EXPECT_FALSE(disabled.Encrypt(data.constData(), 3, file(QStringLiteral("d.encr")).toLocal8Bit().constData()));
    EXPECT_FALSE(QFile::exists(file(QStringLiteral("d.encr"))));
}

TEST_F(KeysmithHardwareKey, ShortTransferFailsAndKeepsTheOldFile)
{
    CSecurityModule module(blob.constData());
    const QByteArray path = file(QStringLiteral("kept.encr")).toLocal8Bit();
    const QByteArray first("first key");
    ASSERT_TRUE(module.Encrypt(first.constData(), unsigned(first.size()), path.constData()));
    const QByteArray before = read(QStringLiteral("kept.encr"));
    qputenv("STATION_KERNELCRYPTO_FAIL", "short");
    const QByteArray second("second key");
    EXPECT_FALSE(module.Encrypt(second.constData(), unsigned(second.size()), path.constData()));
    CByteArray out;
    EXPECT_FALSE(module.Decrypt(path.constData(), out));
    qunsetenv("STATION_KERNELCRYPTO_FAIL");
    EXPECT_EQ(read(QStringLiteral("kept.encr")), before);
    errno = 0;
    EXPECT_FALSE(module.Encrypt(nullptr, 3, path.constData()));
    EXPECT_EQ(errno, EINVAL);
    // No temporary file is left behind.
    EXPECT_EQ(QDir(root.path()).entryList(QStringList{QStringLiteral("kept.encr*")}, QDir::Files).size(), 1);
}

// Key material is its owner's alone whatever the umask, also when it replaces a file that
// others could read.
TEST_F(KeysmithHardwareKey, KeyFilesAreOwnerOnlyUnderAnyUmask)
{
    const mode_t oldMask = ::umask(022);
    CSecurityModule module(blob.constData());
    const QByteArray secret("private key bytes");
    const QByteArray encrypted = file(QStringLiteral("key.encr")).toLocal8Bit();
    const QByteArray exported = file(QStringLiteral("blob.bin")).toLocal8Bit();
    const QByteArray reused = file(QStringLiteral("reused.encr")).toLocal8Bit();
    write(QStringLiteral("reused.encr"), "old");
    ::chmod(reused.constData(), 0644);
    write(QStringLiteral("blob.bin"), "old");
    ::chmod(exported.constData(), 0644);
    const bool encrypt = module.Encrypt(secret.constData(), unsigned(secret.size()), encrypted.constData());
    const bool reencrypt = module.Encrypt(secret.constData(), unsigned(secret.size()), reused.constData());
    const int exportCode = CSecurityModule::ExportCAAMKey(CSecurityModule::GenerateNewCAAMKey(), exported.constData());
    ::umask(oldMask);
    ASSERT_TRUE(encrypt);
    ASSERT_TRUE(reencrypt);
    ASSERT_EQ(exportCode, 0);
    for (const QByteArray& path : {encrypted, reused, exported}) {
        struct stat st = {};
        ASSERT_EQ(::stat(path.constData(), &st), 0) << path.constData();
        EXPECT_EQ(st.st_mode & 07777, 0600u) << path.constData();
    }
}

} // namespace
