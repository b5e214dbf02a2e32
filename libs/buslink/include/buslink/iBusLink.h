#pragma once
// The client side of the private bus as an interface: calls by member name and property
// access with Qt values or JSON records. Callers fill the values they do not need with
// empty (invalid) variants; those are left out of the call.

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QJsonObject>
#include <QString>
#include <QVariant>

class iBusLink
{
public:
    virtual ~iBusLink() = default;

    virtual bool isServiceAvailable() const = 0;
    virtual QString interfaceName() const = 0;

    // Blocks until the reply or the link gives up; failures come back as error messages
    // named "ServiceUnknown", "ServiceTimeout" or the peer's own error.
    virtual QDBusMessage callMethod(const QString& name, const QVariant& a1 = QVariant(),
                                    const QVariant& a2 = QVariant(), const QVariant& a3 = QVariant(),
                                    const QVariant& a4 = QVariant(), const QVariant& a5 = QVariant(),
                                    const QVariant& a6 = QVariant(), const QVariant& a7 = QVariant(),
                                    const QVariant& a8 = QVariant()) = 0;
    virtual QDBusPendingCall callMethodAsync(const QString& name, const QVariant& a1 = QVariant(),
                                             const QVariant& a2 = QVariant(), const QVariant& a3 = QVariant(),
                                             const QVariant& a4 = QVariant(), const QVariant& a5 = QVariant(),
                                             const QVariant& a6 = QVariant(), const QVariant& a7 = QVariant(),
                                             const QVariant& a8 = QVariant()) = 0;
    // Sends the record as its indented JSON text in one string argument.
    virtual QDBusMessage callMethod(const QString& name, const QJsonObject& arguments) = 0;

    virtual QDBusError getProperty(const char* name, QVariant& value) = 0;
    // value must be passed empty; a string property holding a JSON object fills it.
    virtual QDBusError getProperty(const char* name, QJsonObject& value) = 0;
    virtual QDBusError setProperty(const char* name, QVariant& value) = 0;
    virtual QDBusError setProperty(const char* name, QJsonObject& value) = 0;
};
