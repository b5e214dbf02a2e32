#pragma once
// Follows the NFC reader service: the identifier of every card presented after the
// connection goes to the NFC and OCPP modules. A card the reader holds as the connection is
// made (shown while permira was away) goes to them too, with the moment it was shown, unless
// permira took it before: the last card taken is kept in a file that outlives the process.

#include "types/nfc/CNfcTagInfo.h"

#include <QDBusConnection>
#include <QDateTime>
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
    void sigNFCTagHeld(const QString& tagInfo, const QDateTime& shownAt);

public Q_SLOTS:
    void onNFCServiceStarted();
    void onNFCServiceStopped();
    void onNFCTagInfoChanged(const QString& NFCTagInfo);

private:
    void readHeldTag();
    // "<id> <moment>" of a card; the one taken last, as the file keeps it.
    static QString takenText(const QString& id, const QDateTime& shownAt);
    QString lastTaken() const;
    void taken(const QString& text);

    CNfcBuslinkInterface* m_nfc = nullptr;
    QDBusServiceWatcher* m_watcher = nullptr;
    QDBusConnection* m_connection = nullptr;
    QString m_takenFile; // "/run/permira.card" under the station root
    // The held card just handed over: its own change signal, heard while it was read, is no
    // second showing.
    QString m_heldHandedOver;
};
