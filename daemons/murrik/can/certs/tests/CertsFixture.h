/*
 * Sets up a scratch station tree in which the platform's PKCS#11 library path leads to SoftHSM and
 * the key tool is a logging wrapper. The constructor lays out folders, module link and wrapper
 * before it creates the secure storage, then lets openssl make a self-signed CA. Tests turn a
 * request into a certificate with sign(), or get one for an unrelated key from
 * foreignCertificate(), and compare root hashes with caFingerprint(). Station files live under the
 * token's root; openssl's working files live in a separate temporary folder.
 */
#pragma once
// A scratch station with a SoftHSM token behind the platform's module path, a recording
// key tool in front of OpenSC's, a test CA and a signing-request configuration.

#include "KeysmithTest.h"
#include "stationtest/ScratchRoot.h"

#include "keysmith/CSecureStorage.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace certstest {

class CertsStation
{
public:
    CertsStation()
    {
        stationtest::ScratchRoot& root = token.root();
        // The link and the wrapper below go into these folders; QFile::link does not create
        // missing parents.
        for (const char* dir : {"/usr/lib", "/usr/bin", "/tmp", "/etc/config/branding", "/media/persistence/secrets",
                                "/media/persistence/tempkeypath"})
            root.makeDir(QString::fromLatin1(dir));
        module = keysmithtest::softHsmModule();
        QFile::link(module, root.file(QStringLiteral("/usr/lib/libckteec.so.0")));
        // The log comes into being with the wrapper's first run, so a missing file means that the
        // tool was not started.
        toolLog = root.file(QStringLiteral("/pkcs11-tool.args"));
        // Slots are numbered at random: the wrapper picks the token by its label.
        const QString tool = root.file(QStringLiteral("/usr/bin/pkcs11-tool"));
        // Arguments are logged before they are rewritten, so tests see what the caller passed. For
        // example, "--slot 3 --delete-object" is logged as it is but runs as "--token-label
        // keysmith --delete-object". The final exec hands the real tool's exit code back to the
        // caller.
        root.writeFile(QStringLiteral("/usr/bin/pkcs11-tool"),
                       QStringLiteral("#!/bin/bash\nprintf '%s\\n' \"$*\" >> '%1'\nout=()\n"
                                      "while [ $# -gt 0 ]; do case \"$1\" in\n"
                                      "  --module) out+=(--module '%2'); shift 2;;\n"
                                      "  --slot) out+=(--token-label keysmith); shift 2;;\n"
                                      "  *) out+=(\"$1\"); shift;; esac; done\n"
                                      "exec /usr/bin/pkcs11-tool \"${out[@]}\"\n")
                           .arg(toolLog, module)
                           .toUtf8());
        // The script is started as a program, which needs the owner's execute bit.
        QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        storage = new CSecureStorage(CSecureStorage::TrustedExecution);
        ca = tmp.path() + QStringLiteral("/ca.pem");
        caKey = tmp.path() + QStringLiteral("/ca.key");
        // -nodes leaves the CA key unencrypted, so sign() can use it without a passphrase prompt.
        openssl({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                 QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                 QStringLiteral("-keyout"), caKey, QStringLiteral("-out"), ca, QStringLiteral("-subj"),
                 QStringLiteral("/CN=Test Root"), QStringLiteral("-days"), QStringLiteral("30")});
    }
    // The body runs before the members are destroyed, so the storage goes while the token and its
    // folders still exist.
    ~CertsStation() { delete storage; }

    // On failure the result is the tool's output behind a prefix, so a failed comparison in a test
    // shows the reason.
    QByteArray openssl(const QStringList& args) const
    {
        QByteArray out;
        const int rc = keysmithtest::run(QStringLiteral("openssl"), args, &out);
        return rc == 0 ? out : QByteArray("openssl failed: ") + out;
    }
    // Signs a request with the test CA; returns the certificate's PEM.
    QByteArray sign(const QByteArray& csrPem, const QString& name) const
    {
        // The name becomes the file stem: "first" gives first.csr and first.pem. A second call
        // with the same name overwrites both.
        const QString in = tmp.path() + QLatin1Char('/') + name + QStringLiteral(".csr");
        const QString out = tmp.path() + QLatin1Char('/') + name + QStringLiteral(".pem");
        write(in, csrPem);
        openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), in, QStringLiteral("-CA"), ca,
                 QStringLiteral("-CAkey"), caKey, QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), out,
                 QStringLiteral("-days"), QStringLiteral("5")});
        return read(out);
    }
    // A certificate of the test CA for a key of its own (not on the token).
    QByteArray foreignCertificate(const QString& name) const
    {
        const QString key = tmp.path() + QLatin1Char('/') + name + QStringLiteral(".key");
        // The suffix differs from the .csr that sign() writes for the same name.
        const QString csr = tmp.path() + QLatin1Char('/') + name + QStringLiteral(".req");
        openssl({QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                 QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                 QStringLiteral("-keyout"), key, QStringLiteral("-out"), csr, QStringLiteral("-subj"),
                 QStringLiteral("/CN=") + name});
        return sign(read(csr), name);
    }
    // The Base64 of the CA's SHA-1 fingerprint as openssl prints it.
    QString caFingerprint() const
    {
        const QByteArray out = openssl({QStringLiteral("x509"), QStringLiteral("-noout"), QStringLiteral("-fingerprint"),
                                        QStringLiteral("-sha1"), QStringLiteral("-in"), ca});
        // Keeps what follows the equals sign, without colons: "Fingerprint=0A:1B" becomes "0A1B",
        // then the bytes 0A 1B, then "Chs=" in Base64.
        const QByteArray hex = out.mid(out.indexOf('=') + 1).trimmed().replace(":", "");
        return QString::fromLatin1(QByteArray::fromHex(hex).toBase64());
    }
    // A missing file and an empty one both give an empty array.
    static QByteArray read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static bool write(const QString& path, const QByteArray& bytes)
    {
        // Drops the last path part and creates the rest: for "/a/b/c.pem" the folder "/a/b" is
        // made.
        QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    }
    QString file(const QString& stationPath) { return token.root().file(stationPath); }

    keysmithtest::SoftHsmToken token;
    QTemporaryDir tmp;
    QString module;
    QString toolLog;
    QString ca;
    QString caKey;
    // Owned here; helpers borrow it by reference and must be gone before the station is.
    CSecureStorage* storage = nullptr;
};

} // namespace certstest
