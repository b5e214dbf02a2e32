#pragma once
// Fakes of the daemons a freeze frame reads (co-processor, SECC, thermal, provider backend),
// served from the test process on a connection of their own. The outside services come
// from the stand-in.

#include <QDBusConnection>
#include <QObject>
#include <QSemaphore>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <memory>

class FakeICan : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "de.Velmora.RPMsg.iCan")
    Q_PROPERTY(QString propjIcanEnergy MEMBER energy)
    Q_PROPERTY(QString propjIcanCP MEMBER cp)
    Q_PROPERTY(uint propM4CoreState MEMBER m4State)
    Q_PROPERTY(bool propKomErrClearAllPowerBoardDTCs READ clearAll WRITE setClearAll)
public:
    QString energy;
    QString cp;
    uint m4State = 0;
    std::atomic<int> clearWrites{0};
    bool lastClear = false;
    bool clearAll() const { return lastClear; }
    void setClearAll(bool value)
    {
        lastClear = value;
        ++clearWrites;
    }
};

class FakeScc : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "de.tolvik.SCC")
    Q_PROPERTY(int ChargeState MEMBER chargeState)
    Q_PROPERTY(int propQCALinkState MEMBER qcaLinkState)
public:
    int chargeState = 0;
    int qcaLinkState = 0;
};

class FakeFrostLine : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "de.Velmora.frostline")
    Q_PROPERTY(QString getTemperatures MEMBER temperatures)
public:
    QString temperatures;
};

class FakeSaltmarsh : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "de.tolvik.Saltmarsh")
    Q_PROPERTY(QString cumulativeChargingDetails MEMBER details)
public:
    QString details;
};

// The four daemons on their own connection; each can be left out.
class FakePeers
{
public:
    FakePeers();
    ~FakePeers();

    bool serveICan();
    bool serveScc();
    bool serveFrostLine();
    bool serveSaltmarsh();
    // SECC that takes its name but never answers (its object's thread is held) until released.
    bool serveHangingScc();
    void releaseHangingScc();

    FakeICan ican;
    FakeScc scc;
    FakeFrostLine frostLine;
    FakeSaltmarsh saltmarsh;

private:
    bool serve(QObject& object, const QString& service, const QString& path);

    QStringList m_connectionNames;
    std::unique_ptr<QThread> m_hangThread;
    std::unique_ptr<FakeScc> m_hangingScc;
    QSemaphore m_release;
    bool m_released = false;
};
