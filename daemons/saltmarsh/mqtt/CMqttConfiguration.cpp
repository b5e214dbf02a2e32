#include "CMqttConfiguration.h"

#include "station/runtime.h"

#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace CEM {

CMqttConfiguration::CMqttConfiguration(IMqttConfigurationIOHandler* handler, QObject* parent)
    : QObject(parent), m_handler(handler)
{
}

void CMqttConfiguration::setConfiguration(const MqttConfigurationData& data)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_data = data;
    if (!m_handler)
        qWarning().noquote() << "[MqttConfiguration] cannot write data. No I/O handler set";
    else if (m_handler->writeConfiguration(m_data))
        qWarning().noquote() << "[MqttConfiguration] writing data failed";
    Q_EMIT configurationUpdated();
}

MqttConfigurationData CMqttConfiguration::configuration() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_data;
}

bool CMqttConfigurationJsonFileIO::writeConfiguration(const MqttConfigurationData& data)
{
    const QByteArray text = QJsonDocument(QJsonObject{{"server_url", data.server_url},
                                                      {"port", data.port},
                                                      {"client_id", data.client_id},
                                                      {"username", data.username},
                                                      {"password", data.password}})
                                .toJson(QJsonDocument::Compact);
    // The password: the file is the owner's only, also when an older one had wider rights.
    const int fd = station::openPrivateFile(QFile::encodeName(m_path).toStdString(), O_WRONLY | O_TRUNC);
    if (fd < 0)
        return true;
    bool failed = false;
    qint64 written = 0;
    while (!failed && written < text.size()) {
        const ssize_t n = ::write(fd, text.constData() + written, size_t(text.size() - written));
        failed = n < 0;
        written += n > 0 ? n : 0;
    }
    return (::close(fd) != 0) || failed;
}

std::optional<MqttConfigurationData> CMqttConfigurationJsonFileIO::readConfiguration()
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (document.isNull() || !document.isObject())
        return std::nullopt;
    const QJsonObject o = document.object();
    if (!o.value("server_url").isString() || !o.value("port").isDouble() || !o.value("client_id").isString() ||
        !o.value("username").isString() || !o.value("password").isString())
        return std::nullopt;
    MqttConfigurationData data;
    data.server_url = o.value("server_url").toString();
    data.port = o.value("port").toInt();
    data.client_id = o.value("client_id").toString();
    data.username = o.value("username").toString();
    data.password = o.value("password").toString();
    return data;
}

} // namespace CEM
