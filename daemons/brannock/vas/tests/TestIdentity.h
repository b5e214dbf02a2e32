/*
 * The first use of identity() runs the tool and waits up to 20 s for it, and FileProvider then
 * loads the resulting files into each context it is given.
 */
#pragma once
// A key and self-signed certificate for localhost, 127.0.0.1 and ::1, made once per process
// with the openssl tool, and a server context provider that uses them.

#include "keysmith/CTLSSocket.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <openssl/ssl.h>

namespace vastest {

// The files live in dir and are removed with it. dir is built before the constructor's body runs,
// so key() and certificate() already work there.
struct Identity
{
    Identity()
    {
        QProcess openssl;
        openssl.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                                  "-keyout", key(), "-out", certificate(), "-days", "2", "-subj", "/CN=localhost",
                                  "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1"});
        openssl.waitForFinished(20000);
    }
    QString key() const { return dir.filePath("key.pem"); }
    QString certificate() const { return dir.filePath("cert.pem"); }
    QTemporaryDir dir;
};

// Concurrent first calls wait for the one that builds the static.
inline const Identity& identity()
{
    static Identity made;
    return made;
}

class FileProvider : public ISSLCtxConfigProvider
{
public:
    bool ConfigureSSLContext(SSL_CTX* context) override
    {
        ConfigureDefaultOptions(context, true);
        // If the tool made no files, loading fails and this returns false.
        return ConfigureDefaultCiphersuites(context)
            && SSL_CTX_use_certificate_file(context, qPrintable(identity().certificate()), SSL_FILETYPE_PEM) == 1
            && SSL_CTX_use_PrivateKey_file(context, qPrintable(identity().key()), SSL_FILETYPE_PEM) == 1;
    }
};

} // namespace vastest
