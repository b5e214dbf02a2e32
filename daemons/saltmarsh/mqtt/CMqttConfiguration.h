#pragma once
// A mutex-guarded holder of one broker's connection settings, written through an I/O
// handler, and the handler for a JSON file.

#include "MqttTypes.h"

#include <QObject>

#include <mutex>
#include <optional>

namespace CEM {

class IMqttConfigurationIOHandler
{
public:
    // True when the write failed.
    virtual bool writeConfiguration(const MqttConfigurationData& data) = 0;
    virtual std::optional<MqttConfigurationData> readConfiguration() = 0;
    virtual ~IMqttConfigurationIOHandler() = default;
};

class CMqttConfiguration : public QObject
{
    Q_OBJECT
public:
    explicit CMqttConfiguration(IMqttConfigurationIOHandler* handler = nullptr, QObject* parent = nullptr);

    void setConfiguration(const MqttConfigurationData& data);
    MqttConfigurationData configuration() const;

Q_SIGNALS:
    void configurationUpdated();

private:
    MqttConfigurationData m_data;
    IMqttConfigurationIOHandler* m_handler;
    mutable std::mutex m_mutex;
};

// The settings as one JSON object in a file; the file is the owner's only (it holds the
// password).
class CMqttConfigurationJsonFileIO : public IMqttConfigurationIOHandler
{
public:
    explicit CMqttConfigurationJsonFileIO(const QString& path) : m_path(path) {}

    bool writeConfiguration(const MqttConfigurationData& data) override;
    std::optional<MqttConfigurationData> readConfiguration() override;

private:
    QString m_path;
};

} // namespace CEM
