/*
 * Gives the keysmith tests a SoftHSM token of their own, a station-like file tree and a way to run
 * command-line tools. Building a token writes a SoftHSM configuration into a scratch directory,
 * exports its path in SOFTHSM2_CONF, initialises the token with softhsm2-util and stores the user
 * PIN in the library's PIN file. The variable belongs to the whole process, so a token built later
 * replaces the earlier one for whatever reads it afterwards. Tools go through one helper with time
 * limits, which reports a failed start, a hang or a crash as -1.
 */
#include "KeysmithTest.h"

#include "keysmith/COpenSSLInitializer.h"
#include "keysmith/TokenSettings.h"
#include "station/runtime.h"
#include "stationtest/ScratchRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <openssl/engine.h>
#include <openssl/rand.h>

#include <cstdlib>

namespace keysmithtest {

namespace {
// The length must not exceed 64, the size of the byte buffer; the callers here ask for 6 and 8.
// Each byte picks a character by its remainder: 200 % 36 is 20, which gives 'u'.
QByteArray randomText(int length)
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[64];
    RAND_bytes(bytes, length);
    QByteArray text;
    for (int i = 0; i < length; ++i)
        text.append(alphabet[bytes[i] % 36]);
    return text;
}
} // namespace

bool writePinFile(const QByteArray& pin)
{
    const QString path = station::qpath(QString::fromLatin1(keysmith::kPinFile));
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // The permissions are narrowed before the PIN is written, so the PIN is never in the file
    // under the default mode.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The extra 1 is the newline: a PIN of 6 characters has to report 7 bytes written.
    return file.write(pin + '\n') == pin.size() + 1;
}

// If the configuration cannot be opened, the constructor returns early and ok() stays false.
SoftHsmToken::SoftHsmToken(const QString& label) : m_root(new stationtest::ScratchRoot())
{
    const QString tokens = dir() + QStringLiteral("/tokens");
    QDir().mkpath(tokens);
    const QString conf = dir() + QStringLiteral("/softhsm2.conf");
    QFile file(conf);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QStringLiteral("directories.tokendir = %1\nobjectstore.backend = file\nlog.level = ERROR\n")
                   .arg(tokens)
                   .toUtf8());
    // Closing flushes the configuration to disk before softhsm2-util, a separate process, reads
    // it.
    file.close();
    qputenv("SOFTHSM2_CONF", conf.toUtf8());
    m_pin = randomText(6);
    m_ok = addToken(label) && writePinFile(m_pin);
}

// Defined here because the header just forward-declares ScratchRoot, and unique_ptr needs the
// complete type to delete it.
SoftHsmToken::~SoftHsmToken() = default;

QString SoftHsmToken::dir() const
{
    return m_root->file(QStringLiteral("/softhsm"));
}

bool SoftHsmToken::addToken(const QString& label) const
{
    QByteArray output;
    // With --free the tool picks an unused slot, so repeated calls add tokens side by side. They
    // share the user PIN, while the security officer PIN is random for each token and not kept.
    const int rc = run(QStringLiteral("softhsm2-util"),
                       {QStringLiteral("--init-token"), QStringLiteral("--free"), QStringLiteral("--label"), label,
                        QStringLiteral("--pin"), QString::fromLatin1(m_pin), QStringLiteral("--so-pin"),
                        QString::fromLatin1(randomText(8))},
                       &output);
    if (rc != 0)
        qWarning("softhsm2-util failed: %s", output.constData());
    return rc == 0;
}

int run(const QString& program, const QStringList& arguments, QByteArray* output, const QStringList& extraEnv)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!extraEnv.isEmpty())
        process.setEnvironment(QProcess::systemEnvironment() + extraEnv);
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return -1;
    // End of input on stdin, so a tool that reads from it finishes instead of waiting for the time
    // limit.
    process.closeWriteChannel();
    if (!process.waitForFinished(60000)) {
        // A tool still running after 60 seconds is killed, and the output argument is left
        // untouched.
        process.kill();
        process.waitForFinished(1000);
        return -1;
    }
    if (output)
        *output = process.readAll();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

QString engineConfigEnv(const QString& dir)
{
    const QString path = dir + QStringLiteral("/openssl-engine.cnf");
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        // With init = 0 OpenSSL loads the engine from the configuration but does not initialise it
        // at that point.
        file.write(QStringLiteral("openssl_conf = openssl_init\n"
                                  "[openssl_init]\nengines = engine_section\n"
                                  "[engine_section]\npkcs11 = pkcs11_section\n"
                                  "[pkcs11_section]\nengine_id = pkcs11\ndynamic_path = %1\n"
                                  "MODULE_PATH = %2\ninit = 0\n")
                       .arg(pkcs11EngineSo(), softHsmModule())
                       .toUtf8());
    }
    return QStringLiteral("OPENSSL_CONF=") + path;
}

QString softHsmModule()
{
    return QStringLiteral(KEYSMITH_SOFTHSM_MODULE);
}

QString pkcs11EngineSo()
{
    return QStringLiteral(KEYSMITH_PKCS11_ENGINE);
}

QByteArray loadedEngineId()
{
    ENGINE* engine = COpenSSLInitializer::GetInstance().LoadAndInitEngine();
    if (!engine)
        return QByteArray();
    // The id is copied before the references are released. ENGINE_finish gives back the functional
    // reference and ENGINE_free the structural one.
    const QByteArray id(ENGINE_get_id(engine));
    ENGINE_finish(engine);
    ENGINE_free(engine);
    return id;
}

void useSoftHsmAsPlatformModule(SoftHsmToken& token, const QByteArray& cmdline)
{
    stationtest::ScratchRoot& root = token.root();
    // The directories must exist first, since creating a link does not create its parents.
    root.makeDir(QStringLiteral("/usr/lib"));
    root.makeDir(QStringLiteral("/proc"));
    QFile::link(softHsmModule(), root.file(QStringLiteral("/usr/lib/libckteec.so.0")));
    root.writeFile(QStringLiteral("/proc/cmdline"),
                   cmdline.isEmpty() ? QByteArray("console=ttymxc0 useoptee rootwait\n") : cmdline);
}

} // namespace keysmithtest
