#pragma once
// Tests' handle on m4sim: starts it in the test's station root and drives its control
// interface "station.sim.M4".

#include <QJsonArray>
#include <QString>

#include <memory>

namespace stationtest {
class DaemonRunner;
}

namespace m4sim {

class M4SimClient
{
public:
    M4SimClient();
    ~M4SimClient();

    // Starts m4sim with --root STATION_ROOT and waits for its bus name.
    bool start(const QString& eepromFile = {});
    void stop();

    QJsonArray requests() const;
    // The recorded frames of one type.
    QJsonArray requests(int type) const;
    void clearRequests();
    void setSilent(int type, bool on);
    void injectLine(const QString& text);
    void injectMessage(int type, const QString& payloadHex);
    void logLine(const QString& text);
    void scriptSwVersionStatus(const QString& statusesHex);
    void setFault(const QString& name, bool on);
    QString rawInput(int port) const;
    QString eepromItem(int item) const;
    int badFrames() const;

private:
    QVariant call(const QString& method, const QVariantList& args = {}) const;

    std::unique_ptr<stationtest::DaemonRunner> m_runner;
};

} // namespace m4sim
