#pragma once
// Follows the co-processor's iCAN service and writes the power board's temperatures into the
// store. Lives in its own thread; everything it creates is made there.

#include <QDBusConnection>
#include <QObject>
#include <QString>

class QDBusServiceWatcher;
class iCanDbusInterface;
class iDatabase;

class cICanReader : public QObject
{
    Q_OBJECT
public:
    explicit cICanReader(iDatabase& store);
    ~cICanReader() override;

    // One iCAN temperature text, as the property or the signal carries it.
    void processTemperatures(const QString& json);

public Q_SLOTS:
    void Init();
    void onICanServiceStarted();
    void onICanServiceStopped();
    void onICanAvailable();
    void onSignalPwrTempChanged(const QString& json);

private:
    iDatabase& m_store;
    iCanDbusInterface* m_iCan = nullptr;
    QDBusServiceWatcher* m_watcher = nullptr;
    QDBusConnection m_bus;
};
