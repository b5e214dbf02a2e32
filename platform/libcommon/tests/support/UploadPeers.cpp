/*
 * Sets up real peers on loopback for upload tests: a small certificate authority made with
 * openssl, a client key in a SoftHSM token, an nginx and a Python FTP server. TestPki comes first,
 * since TokenKey loads its client key and certificate and Nginx can take its server certificate.
 * Everything is written below the directory each constructor is given, and uploads are checked by
 * reading the files the servers stored there. A set-up step that fails does not throw; it leaves
 * the object without its ok flag or without a running process. The server destructors stop what
 * was started.
 */
#include "UploadPeers.h"

#include "stationtest/Process.h"
#include "stationtest/Wait.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace uploadtest {

namespace {

// Replaces an existing file, and counts a short write as a failure.
bool writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

// A missing file and an empty one look the same to the caller; stored() and log() pass this on.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Tries a real connection and drops it at once. Success shows that the server accepts clients,
// which a running process alone does not.
bool listening(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// Returns the first path that exists, or an empty string, which makes TokenKey give up.
QString softHsmModule()
{
    for (const char* candidate : {"/usr/lib/softhsm/libsofthsm2.so", "/usr/lib/x86_64-linux-gnu/softhsm/libsofthsm2.so"})
        if (QFileInfo::exists(QString::fromLatin1(candidate)))
            return QString::fromLatin1(candidate);
    return {};
}

} // namespace

// Runs a tool to its end and tells whether it exited normally with code 0.
bool run(const QString& program, const QStringList& arguments, QByteArray* output, const QStringList& extraEnv)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Splits at the first equals sign only: "A=b=c" sets A to "b=c".
    for (const QString& e : extraEnv)
        env.insert(e.section(QLatin1Char('='), 0, 0), e.section(QLatin1Char('='), 1));
    process.setProcessEnvironment(env);
    // Error text goes into the same stream as the output, so a caller sees why a tool failed.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // False also when the program cannot be started or takes longer than 60 seconds; in the latter
    // case the destructor of QProcess kills it.
    const bool ok = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
                    && process.exitCode() == 0;
    // Filled on failure too, and replaced rather than appended to.
    if (output)
        *output = process.readAll();
    return ok;
}

TestPki::TestPki(const QString& dir) : m_dir(dir)
{
    const QString o = QStringLiteral("openssl");
    // The arguments for a new P-256 key. -nodes leaves the key file unencrypted, so nginx and the
    // later openssl calls can read it without a passphrase.
    auto ec = [](const QString& key) {
        return QStringList{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                           QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-nodes"),
                           QStringLiteral("-keyout"), key};
    };
    m_ok = run(o, QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec(path(QStringLiteral("ca.key")))
                      + QStringList{QStringLiteral("-out"), path(QStringLiteral("ca.pem")), QStringLiteral("-subj"),
                                    QStringLiteral("/CN=Upload Test CA"), QStringLiteral("-days"), QStringLiteral("30"),
                                    QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                                    QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")})
           && run(o, QStringList{QStringLiteral("req"), QStringLiteral("-new")} + ec(path(QStringLiteral("server.key")))
                         + QStringList{QStringLiteral("-out"), path(QStringLiteral("server.csr")),
                                       QStringLiteral("-subj"), QStringLiteral("/CN=localhost")})
           && writeFile(path(QStringLiteral("server.ext")), "subjectAltName=DNS:localhost,IP:127.0.0.1\n")
           && run(o, {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                      path(QStringLiteral("server.csr")), QStringLiteral("-CA"), path(QStringLiteral("ca.pem")),
                      QStringLiteral("-CAkey"), path(QStringLiteral("ca.key")), QStringLiteral("-CAcreateserial"),
                      QStringLiteral("-days"), QStringLiteral("30"), QStringLiteral("-extfile"),
                      path(QStringLiteral("server.ext")), QStringLiteral("-out"), path(QStringLiteral("server.pem"))})
           && run(o, QStringList{QStringLiteral("req"), QStringLiteral("-new")} + ec(path(QStringLiteral("client.key")))
                         + QStringList{QStringLiteral("-out"), path(QStringLiteral("client.csr")),
                                       QStringLiteral("-subj"), QStringLiteral("/CN=CP-UPLOAD")})
           && sign(path(QStringLiteral("client.csr")), path(QStringLiteral("client.pem")));
}

bool TestPki::sign(const QString& csr, const QString& certificate) const
{
    // -CAcreateserial makes the serial number file if there is none yet. Unlike the server
    // certificate, this one gets no alternative names.
    return run(QStringLiteral("openssl"),
               {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), csr, QStringLiteral("-CA"),
                path(QStringLiteral("ca.pem")), QStringLiteral("-CAkey"), path(QStringLiteral("ca.key")),
                QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), QStringLiteral("30"),
                QStringLiteral("-out"), certificate});
}

TokenKey::TokenKey(const QString& dir, const TestPki& pki)
{
    const QString module = softHsmModule();
    const QString tokens = dir + QStringLiteral("/tokens");
    const QString conf = dir + QStringLiteral("/softhsm2.conf");
    // The configuration must exist before any tool loads the module, as it tells SoftHSM where the
    // tokens are kept.
    if (module.isEmpty() || !QDir().mkpath(tokens)
        || !writeFile(conf, "directories.tokendir = " + tokens.toUtf8() + "\nobjectstore.backend = file\n"))
        return;
    // The engine in this process and the tools below find the token through these.
    qputenv("SOFTHSM2_CONF", conf.toUtf8());
    // Both variables are set for the whole process and stay set. They have to come before the
    // calls of run(), which hands the current environment to its tools.
    qputenv("PKCS11_MODULE_PATH", module.toUtf8());
    QByteArray out;
    // Creates the token, converts the key to PKCS#8 in DER form, and stores the key and then its
    // certificate, both under id 01. The labels "upload" and "client" are the ones uri() names, so
    // they must change together.
    m_ok = run(QStringLiteral("softhsm2-util"),
               {QStringLiteral("--init-token"), QStringLiteral("--free"), QStringLiteral("--label"),
                QStringLiteral("upload"), QStringLiteral("--pin"), QString::fromLatin1(pin()),
                QStringLiteral("--so-pin"), QStringLiteral("97531")},
               &out)
           && run(QStringLiteral("openssl"),
                  {QStringLiteral("pkcs8"), QStringLiteral("-topk8"), QStringLiteral("-nocrypt"), QStringLiteral("-in"),
                   pki.path(QStringLiteral("client.key")), QStringLiteral("-outform"), QStringLiteral("DER"),
                   QStringLiteral("-out"), dir + QStringLiteral("/client.der")},
                  &out)
           && run(QStringLiteral("pkcs11-tool"),
                  {QStringLiteral("--module"), module, QStringLiteral("--token-label"), QStringLiteral("upload"),
                   QStringLiteral("--login"), QStringLiteral("--pin"), QString::fromLatin1(pin()),
                   QStringLiteral("--write-object"), dir + QStringLiteral("/client.der"), QStringLiteral("--type"),
                   QStringLiteral("privkey"), QStringLiteral("--id"), QStringLiteral("01"), QStringLiteral("--label"),
                   QStringLiteral("client")},
                  &out)
           // The engine takes the public half from the certificate of the same id.
           && run(QStringLiteral("pkcs11-tool"),
                  {QStringLiteral("--module"), module, QStringLiteral("--token-label"), QStringLiteral("upload"),
                   QStringLiteral("--login"), QStringLiteral("--pin"), QString::fromLatin1(pin()),
                   QStringLiteral("--write-object"), pki.path(QStringLiteral("client.pem")), QStringLiteral("--type"),
                   QStringLiteral("cert"), QStringLiteral("--id"), QStringLiteral("01"), QStringLiteral("--label"),
                   QStringLiteral("client")},
                  &out);
    // Each step overwrites `out` and the chain stops at the first failure, so this is the output
    // of the step that failed.
    if (!m_ok)
        qWarning().noquote() << "token set-up failed:" << out;
}

QString TokenKey::uri() const
{
    // Carries the PIN, so the key can be opened without a prompt.
    return QStringLiteral("pkcs11:token=upload;object=client;type=private?pin-value=") + QString::fromLatin1(pin());
}

Nginx::Nginx(const QString& dir, const TestPki* pki) : m_dir(dir)
{
    // www/dav takes the PUT uploads, posted keeps the bodies of POST requests, and body and tmp
    // are working space for nginx.
    for (const char* sub : {"www/dav", "body", "posted", "tmp"})
        QDir().mkpath(dir + QLatin1Char('/') + QLatin1String(sub));
    m_port = stationtest::freePort();
    QByteArray tls;
    // Without certificates there is no TLS server, and a TLS port of 0 tells the start-up check
    // below not to wait for one.
    if (pki) {
        // The TLS server demands a client certificate signed by the test authority, so it needs
        // ca.pem as well as its own key pair.
        m_tlsPort = stationtest::freePort();
        tls = "server { listen 127.0.0.1:" + QByteArray::number(m_tlsPort) + " ssl; root " + dir.toUtf8()
              + "/www;\n ssl_certificate " + pki->path(QStringLiteral("server.pem")).toUtf8()
              + "; ssl_certificate_key " + pki->path(QStringLiteral("server.key")).toUtf8()
              + ";\n ssl_client_certificate " + pki->path(QStringLiteral("ca.pem")).toUtf8()
              + "; ssl_verify_client on;\n location /dav/ { dav_methods PUT; create_full_put_path on; } }\n";
    }
    const QByteArray d = dir.toUtf8();
    const QByteArray port = QByteArray::number(m_port);
    // Running in the foreground without a master keeps nginx a single process, so the pid from
    // spawn is the one to signal. A size limit of 0 lets bodies of any length through. /post/
    // passes the request on to this same server, without its body, to be answered 201. The
    // greeting is seven bytes for five characters; its literal is split because the hex escape
    // would otherwise swallow the letter e.
    const QByteArray conf =
        "daemon off; master_process off; worker_processes 1; user root root; pid " + d + "/nginx.pid;\nerror_log " + d
        + "/error.log info;\nevents { worker_connections 64; }\nhttp {\n access_log off; client_max_body_size 0;\n"
          " client_body_temp_path " + d + "/body; proxy_temp_path " + d + "/tmp; fastcgi_temp_path " + d
        + "/tmp; uwsgi_temp_path " + d + "/tmp; scgi_temp_path " + d + "/tmp;\n"
          " server { listen 127.0.0.1:" + port + "; root " + d + "/www;\n"
          "  location /dav/ { dav_methods PUT; create_full_put_path on; }\n"
          // The body is read to a kept file before the request goes on to /done.
          "  location /post/ { client_body_in_file_only on; client_body_temp_path " + d + "/posted;"
          " proxy_pass http://127.0.0.1:" + port + "/done; proxy_pass_request_body off; }\n"
          "  location /done { return 201; }\n  location /missing/ { return 404; }\n"
          // An answer whose characters are fewer than its bytes.
          "  location /greeting { return 200 \"gr\xc3\xbc\xc3\x9f" "e\"; }\n }\n" + tls + "}\n";
    if (!writeFile(dir + QStringLiteral("/nginx.conf"), conf))
        return;
    // -e names the error log on the command line, so messages from before the configuration is
    // read land there too.
    m_pid = stationtest::spawn({"nginx", "-p", dir.toStdString(), "-c", (dir + QStringLiteral("/nginx.conf")).toStdString(),
                                "-e", (dir + QStringLiteral("/error.log")).toStdString()},
                               (dir + QStringLiteral("/nginx.out")).toStdString());
    // Waits up to 10 seconds for every port in use to accept a connection.
    if (m_pid > 0
        && !stationtest::waitFor([this] { return listening(m_port) && (m_tlsPort == 0 || listening(m_tlsPort)); }, 10000)) {
        stationtest::stop(m_pid, SIGKILL, 2000);
        // Keeps the destructor from signalling a process that is already gone.
        m_pid = -1;
    }
}

Nginx::~Nginx()
{
    // Nothing to stop if the start failed.
    if (m_pid > 0)
        stationtest::stop(m_pid, SIGTERM, 3000);
}

QString Nginx::url(const QString& path) const
{
    // The path must begin with a slash. It is filled in last, so a percent escape in it, such as
    // %20, is not taken for a place marker.
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}

QString Nginx::tlsUrl(const QString& path) const
{
    // Uses the name localhost, which the server certificate covers.
    return QStringLiteral("https://localhost:%1%2").arg(m_tlsPort).arg(path);
}

QByteArray Nginx::stored(const QString& path) const
{
    // Takes the same path as url(): a PUT to /dav/a.bin is read back from www/dav/a.bin.
    return readFile(m_dir + QStringLiteral("/www") + path);
}

QList<QByteArray> Nginx::posted() const
{
    QStringList files;
    QDirIterator it(m_dir + QStringLiteral("/posted"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    // A directory listing has no promised order. nginx names these files with a rising number
    // padded with zeros, so 0000000002 sorts before 0000000010 and the bodies come back in the
    // order they were received.
    std::sort(files.begin(), files.end(),
              [](const QString& a, const QString& b) { return QFileInfo(a).fileName() < QFileInfo(b).fileName(); });
    QList<QByteArray> bodies;
    for (const QString& f : files)
        bodies << readFile(f);
    return bodies;
}

QString Nginx::log() const
{
    return QString::fromUtf8(readFile(m_dir + QStringLiteral("/error.log")));
}

FtpServer::FtpServer(const QString& dir) : m_dir(dir)
{
    // Creates the root on the way to its subfolder; both must exist before the server refers to
    // them.
    QDir().mkpath(dir + QStringLiteral("/root/readonly"));
    m_port = stationtest::freePort();
    // The user may write anywhere below the root except in readonly, where the rights are cut to
    // entering, listing and reading, so an upload there is refused. The password is placed between
    // single quotes in the script and must not contain one.
    const QByteArray script =
        "import sys\n"
        "from pyftpdlib.authorizers import DummyAuthorizer\n"
        "from pyftpdlib.handlers import FTPHandler\n"
        "from pyftpdlib.servers import FTPServer\n"
        "port, root = int(sys.argv[1]), sys.argv[2]\n"
        "a = DummyAuthorizer()\n"
        "a.add_user('station', '" + password() + "', root, perm='elradfmwMT')\n"
        "a.override_perm('station', root + '/readonly', perm='elr', recursive=True)\n"
        "h = FTPHandler\n"
        "h.authorizer = a\n"
        "h.passive_ports = None\n"
        "FTPServer(('127.0.0.1', port), h).serve_forever()\n";
    if (!writeFile(dir + QStringLiteral("/ftpd.py"), script))
        return;
    // The port and the root are passed as arguments, in the order the script reads them.
    std::vector<std::string> argv{"/usr/bin/python3", (dir + QStringLiteral("/ftpd.py")).toStdString(),
                                  std::to_string(m_port), (dir + QStringLiteral("/root")).toStdString()};
    // Debian's interpreter: the packages above are installed for it.
    m_pid = stationtest::spawn(argv, (dir + QStringLiteral("/ftpd.out")).toStdString());
    // Python needs a moment to load the modules, so the port is polled; a server not up in 10
    // seconds is killed and forgotten.
    if (m_pid > 0 && !stationtest::waitFor([this] { return listening(m_port); }, 10000)) {
        stationtest::stop(m_pid, SIGKILL, 2000);
        m_pid = -1;
    }
}

FtpServer::~FtpServer()
{
    if (m_pid > 0)
        stationtest::stop(m_pid, SIGTERM, 3000);
}

QString FtpServer::url(const QString& path, const QString& scheme) const
{
    // The user and password match the account in the script. Scheme and password are filled in
    // together, then the port, and the path last.
    return QStringLiteral("%1://station:%2@127.0.0.1:%3%4")
        .arg(scheme, QString::fromLatin1(password()))
        .arg(m_port)
        .arg(path);
}

QByteArray FtpServer::stored(const QString& path) const
{
    // The root is the user's home, so the path in the address is also the path below it.
    return readFile(m_dir + QStringLiteral("/root") + path);
}

} // namespace uploadtest
