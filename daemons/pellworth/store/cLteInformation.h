#pragma once
// The LTE modem as the REST API shows it. So far the connection status and the hardware
// variant key (RVK) that tells whether the station has a modem at all.

#include <QJsonObject>
#include <QObject>
#include <QString>

class cLteInfromation : public QObject
{
    Q_OBJECT
public:
    bool setConnectionLteStatus(const QString& status);
    QString connectionLteStatus() const { return m_status; }
    bool setRvkMajorVersion(quint16 version);
    bool setRvkMinorVersion(quint16 version);
    // The status, "notEquipped" without a modem variant.
    QJsonObject statusJson() const;

    const QString statusEventName = QStringLiteral("lteStatusUpdate");

private:
    QString m_status = QStringLiteral("notConnected");
    quint16 m_rvkMajor = 0xFFFF;
    quint16 m_rvkMinor = 0xFFFF;
};
