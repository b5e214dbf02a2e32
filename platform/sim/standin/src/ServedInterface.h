#pragma once
// The state of one served interface: its property values, how its methods answer, and the
// places (connection and object path) where it is exported, from which its signals go out.
// An interface served under two names (the power controller) is one state.

#include "InterfaceModel.h"

#include <QDBusConnection>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

namespace standin {

struct ScriptedReply
{
    enum class Kind { Default, Values, Error, Never };
    Kind kind = Kind::Default;
    QVariantList values; // converted to the out types
    QString errorName;
    QString errorText;
    int delayMs = 0; // values sent this much after the call (a peer that answers late)
};

class ServedInterface
{
public:
    explicit ServedInterface(InterfaceModel model);

    const InterfaceModel& model() const { return m_model; }
    const QString& name() const { return m_model.name; }

    void addExport(const QDBusConnection& connection, const QString& path);

    QVariant value(const QString& property) const;
    // Stores a value of the declared type; false (and a reason) for an unknown property or a
    // value that does not convert. With notify, the property's change signal goes out with
    // the new value (when the property has one).
    bool setValue(const QString& property, const QVariant& value, bool notify, QString* error);
    // The signal that announces a change of the property, or null.
    const SignalModel* changeSignalOf(const QString& property) const;

    // Converts the arguments to the signal's types and sends it from every export.
    bool emitSignal(const QString& member, const QVariantList& args, QString* error);

    bool setReply(const QString& method, const ScriptedReply& reply, QString* error);
    ScriptedReply reply(const QString& method) const;

private:
    InterfaceModel m_model;
    QHash<QString, QVariant> m_values;
    QHash<QString, ScriptedReply> m_replies;
    QList<QPair<QDBusConnection, QString>> m_exports;
};

} // namespace standin
