/*
 * Runs nginx on a loopback port as a front for a test: it serves files from the www folder and
 * passes /api/ on to the upstream port. Starting writes the folders and the configuration,
 * launches the process and waits until the port takes connections; stopping ends the process and
 * drops its runner, and also follows a failed launch.
 */
#include "stationtest/NginxFront.h"

#include "stationtest/Wait.h"

#include <QDir>
#include <QFile>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace stationtest {

namespace {

// A completed TCP connect shows that something listens on the port; no request is sent, and the
// connection is closed at once.
bool accepts(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd);
    return connected;
}

} // namespace

NginxFront::~NginxFront()
{
    stop();
}

bool NginxFront::start(const QString& dir, quint16 port, quint16 upstreamPort, QString* error)
{
    m_dir = dir;
    QDir().mkpath(wwwDir());
    QDir().mkpath(dir + QStringLiteral("/temp"));
    // As root nginx hands its temporary folders to "nobody", whom a test's user namespace lacks.
    const QString user = ::geteuid() == 0 ? QStringLiteral("user root root;\n") : QString();
    // With no daemon and no master process, the process launched is the one that serves, so ending
    // it leaves no workers behind. %1 is the folder, %2 the listening port and %3 the upstream
    // port.
    const QString config = user + QStringLiteral(R"(daemon off;
master_process off;
pid %1/nginx.pid;
error_log %1/error.log warn;
events { worker_connections 512; }
http {
    access_log off;
    # The daemon's body limit: a longer body is refused here with 413 before it reaches it.
    client_max_body_size 1m;
    client_body_temp_path %1/temp/body;
    proxy_temp_path %1/temp/proxy;
    fastcgi_temp_path %1/temp/fastcgi;
    uwsgi_temp_path %1/temp/uwsgi;
    scgi_temp_path %1/temp/scgi;
    types { text/html html; application/javascript js; }
    server {
        listen 127.0.0.1:%2;
        root %1/www;
        location /api/ {
            proxy_pass http://127.0.0.1:%3;
            proxy_http_version 1.1;
            proxy_set_header Host $host;
            proxy_set_header X-Real-IP $remote_addr;
            proxy_buffering off;
            proxy_read_timeout 3600s;
        }
    }
}
)")
                               .arg(dir)
                               .arg(port)
                               .arg(upstreamPort);
    QFile file(dir + QStringLiteral("/nginx.conf"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(config.toUtf8()) != config.toUtf8().size())
        return false;
    // Closing flushes the buffered text to disk before nginx reads it.
    file.close();
    m_nginx = std::make_unique<DaemonRunner>(
        QStringLiteral("/usr/sbin/nginx"),
        QStringList{QStringLiteral("-p"), dir, QStringLiteral("-e"), dir + QStringLiteral("/error.log"),
                    QStringLiteral("-c"), file.fileName()});
    // The wait also ends when nginx exits, so a bad configuration fails without using up the 10
    // seconds; the last check tells that case from a real start.
    if (m_nginx->start() && waitFor([&] { return accepts(port) || !m_nginx->isRunning(); }, 10000) && m_nginx->isRunning())
        return true;
    // Output is collected before stop(), which destroys the runner holding it.
    if (error) {
        QFile log(dir + QStringLiteral("/error.log"));
        *error = m_nginx->output() + (log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString());
    }
    stop();
    return false;
}

void NginxFront::stop()
{
    if (m_nginx && m_nginx->isRunning())
        m_nginx->terminate();
    m_nginx.reset();
}

} // namespace stationtest
