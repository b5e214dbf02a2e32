#pragma once
// The object at "/": the property `modbusMaxCurrentLimit` and the watchdog's record
// (read-only for peers) through the standard Properties interface, and the fixed
// introspection document. Answered by hand so that a peer's Set gets the read-only error and
// Introspect the exact document.

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QStringList>
#include <QVariantMap>

#include <mutex>

namespace fieldbridge {

class CServedObject : public QDBusVirtualObject
{
    Q_OBJECT
public:
    static const QString interfaceName;
    static const QString propertyName;
    static const QString signalName;
    // The watchdog guarding the limit: its time-out in milliseconds (0 while none does), the
    // fail-safe current in amperes, and whether the limit is still the one held from before a
    // restart (until a master writes register 261), and the moment of the last request that
    // fed the watchdog (milliseconds on the boot clock); announced together with their signal.
    static const QString watchdogTimeoutName;
    static const QString failSafeName;
    static const QString heldName;
    static const QString lastRequestName;
    static const QString watchdogSignalName;

    // Every served property with its value.
    explicit CServedObject(const QVariantMap& initialValues, QObject* parent = nullptr);

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

    // The limit served now.
    double value() const;
    // Stores the served properties given and announces them with PropertiesChanged.
    bool publish(const QVariantMap& values, const QDBusConnection& connection);

    // The document "Introspect" returns.
    static QString introspectionDocument();

private:
    mutable std::mutex m_lock;
    QVariantMap m_values;
};

} // namespace fieldbridge
