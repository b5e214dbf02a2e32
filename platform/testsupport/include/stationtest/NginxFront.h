#pragma once

#include "stationtest/DaemonRunner.h"

#include <QString>

#include <memory>

namespace stationtest {

// Debian's nginx as the web front end of the REST daemon, as on the station: static files from
// a scratch folder, /api/ passed unbuffered to the daemon with the client's address in
// X-Real-IP. Runs in the foreground from its own scratch configuration; stopped with the object.
class NginxFront
{
public:
    NginxFront() = default;
    ~NginxFront();
    NginxFront(const NginxFront&) = delete;
    NginxFront& operator=(const NginxFront&) = delete;

    // Listens on 127.0.0.1:port; false (with nginx's error log in *error) when it does not serve.
    bool start(const QString& dir, quint16 port, quint16 upstreamPort, QString* error = nullptr);
    void stop();
    // The folder served at "/".
    QString wwwDir() const { return m_dir + QStringLiteral("/www"); }

private:
    QString m_dir;
    std::unique_ptr<DaemonRunner> m_nginx;
};

} // namespace stationtest
