#pragma once
// The object at "/": the property `modbusMaxCurrentLimit` (read-only for peers) through the
// standard Properties interface, and the fixed introspection document. Answered by hand so
// that a peer's Set gets the read-only error and Introspect the exact document.

#include <QDBusConnection>
#include <QDBusVirtualObject>

#include <mutex>

namespace fieldbridge {

class CServedObject : public QDBusVirtualObject
{
    Q_OBJECT
public:
    static const QString interfaceName;
    static const QString propertyName;
    static const QString signalName;

    explicit CServedObject(double initialValue, QObject* parent = nullptr);

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

    double value() const;
    // Stores the value and announces it with PropertiesChanged on the connection.
    bool publish(double value, const QDBusConnection& connection);

    // The document "Introspect" returns.
    static QString introspectionDocument();

private:
    mutable std::mutex m_lock;
    double m_value;
};

} // namespace fieldbridge
