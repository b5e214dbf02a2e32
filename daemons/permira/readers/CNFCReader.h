#pragma once
// Follows the NFC reader service: the identifier of every card presented after the
// connection goes to the NFC and OCPP modules.

#include "types/nfc/CNfcTagInfo.h"

#include <QDBusConnection>
#include <QObject>

class CNfcBuslinkInterface;
class QDBusServiceWatcher;

class CNFCReader : public QObject
{
    Q_OBJECT
public:
    explicit CNFCReader(QObject* parent = nullptr);
    ~CNFCReader() override;

    void startProcessing(QDBusConnection* connection);

Q_SIGNALS:
    void sigInitialNFCStart();
    void sigNFCTagInfoChanged(const QString& tagInfo);

public Q_SLOTS:
    void onNFCServiceStarted();
    void onNFCServiceStopped();
    void onNFCTagInfoChanged(const QString& NFCTagInfo);

private:
    CNfcBuslinkInterface* m_nfc = nullptr;
    QDBusServiceWatcher* m_watcher = nullptr;
    QDBusConnection* m_connection = nullptr;
};
