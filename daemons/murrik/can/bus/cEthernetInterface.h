#pragma once
// Control-pilot changes as broadcast trace frames (ethertype 0x88E1) on eth1, for the
// powerline modem side. Lives on the iCAN application's thread.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <linux/if_packet.h>

#include <array>

class cEthernetInterface : public QObject
{
    Q_OBJECT
public:
    static constexpr quint16 kEtherType = 0x88E1;
    static constexpr int kLevelHysteresisMv = 200;
    static constexpr int kFrameSize = 29;
    static constexpr quint8 kPwmChanged = 0x02;
    static constexpr quint8 kLevelChanged = 0x04;

    explicit cEthernetInterface(QObject* parent = nullptr);
    ~cEthernetInterface() override;

    // The 29-byte frame: duty in per mille, level in millivolts.
    static QByteArray buildFrame(const std::array<quint8, 6>& source, quint8 flags, int dutyPerMille, int levelMv);

    // Duty in percent, CP high level in volts; sends when either changed enough.
    void publish(int pwmPercent, double cpHighVolts);
    bool isInitialized() const { return m_initialized; }

public Q_SLOTS:
    bool Init(const QString& iface);

private:
    void send(quint8 flags);

    QString m_interface = QStringLiteral("eth1");
    bool m_initialized = false;
    std::array<quint8, 6> m_ownAddress{};
    sockaddr_ll m_address{};
    int m_socket = -1;
    int m_lastPwm = -1;
    int m_lastLevel = -1;
};
