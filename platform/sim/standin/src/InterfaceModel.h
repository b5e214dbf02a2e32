#pragma once
// One D-Bus interface as its description file declares it: the members with their
// signatures, and the description's own text for introspection.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace standin {

struct MethodModel
{
    QString name;
    QString inSignature;
    QStringList inNames;
    QStringList inTypes;
    QStringList outTypes;
};

struct PropertyModel
{
    QString name;
    QString type;
    bool writable = false;
};

struct SignalModel
{
    QString name;
    QStringList types;
    QString signature() const { return types.join(QString()); }
};

struct InterfaceModel
{
    QString name;
    QList<MethodModel> methods;
    QList<PropertyModel> properties;
    QList<SignalModel> signalList;
    QString xml; // the <interface> element as written in the description

    const MethodModel* method(const QString& member) const;
    const PropertyModel* property(const QString& member) const;
    const SignalModel* signal(const QString& member) const;
};

// Reads the first interface of a description; false with a reason for text that is not one.
bool parseInterface(const QByteArray& description, InterfaceModel& model, QString* error);

// The value of a D-Bus basic type from any convertible value (JSON numbers, texts, D-Bus
// variants); an invalid QVariant when it does not convert. JSON objects and arrays given
// for a string become their compact text.
QVariant toWireType(const QVariant& value, const QString& type);
// The empty value of a type ("" , false, 0).
QVariant defaultOf(const QString& type);
// The D-Bus signature of a value as QtDBus would send it.
QString signatureOf(const QVariant& value);

} // namespace standin
