#pragma once
// The stand-in of the services outside the system: serves every interface of its layout
// under the layout's service names, each service on a connection of its own, and keeps
// what tests and scenario files script (property values, method answers) and what callers
// sent (recorded calls).

#include "MeterSigner.h"
#include "ServedInterface.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

namespace standin {

struct RecordedCall
{
    QString sender;
    QString path;
    QString interface;
    QString member;
    QString signature;
    QVariantList arguments;
};

class Standin : public QObject
{
    Q_OBJECT
public:
    // The control interface tests and other programs script the stand-in through.
    static constexpr const char* kControlService = "station.sim.Standin";

    Standin();
    ~Standin() override;

    // The bus name of the control interface; peer fakes of this system's own daemons run
    // the same engine under a name of their own. Set before start().
    void setControlService(const QString& name) { m_controlService = name; }

    // Layout lines "<service> <object path> <description resource>"; every description is
    // read once, and an interface listed twice is one state served at both places.
    bool load(const QString& layout, QString* error);
    // Connects, exports the objects and takes the service names (except those switched off)
    // and, last, the control name.
    bool start(QString* error);

    ServedInterface* find(const QString& interface) const;
    QStringList services() const;
    bool setServiceRegistered(const QString& service, bool registered, QString* error);

    bool applyScenario(const QJsonObject& scenario, QString* error);
    bool applyScenarioFile(const QString& path, QString* error);

    // Reads (Get) of the property are answered with this error; an empty name reads again.
    void failPropertyRead(const QString& interface, const QString& property, const QString& errorName,
                          const QString& text);

    // While held, reads (Get) of the property wait unanswered; the end of the hold answers them
    // with the value (or the failure) then in force.
    void holdPropertyRead(const QString& interface, const QString& property, bool hold);
    int heldPropertyReads(const QString& interface, const QString& property) const;

    QList<RecordedCall> calls(const QString& interface, const QString& member) const;
    void clearCalls() { m_calls.clear(); }

    // Entry of every message to an exported object.
    void handle(const QDBusMessage& message, const QDBusConnection& connection,
                const QList<ServedInterface*>& interfaces);

Q_SIGNALS:
    void sigCallReceived(const QString& interface, const QString& member, const QString& arguments);

private:
    struct Service;
    struct Place;

    void handleProperties(const QDBusMessage& message, const QDBusConnection& connection,
                          const QList<ServedInterface*>& interfaces);
    void handleIntrospect(const QDBusMessage& message, const QDBusConnection& connection,
                          const QList<ServedInterface*>& interfaces);
    void record(const QDBusMessage& message, const QString& interface, const QString& member,
                const QStringList& argumentNames);
    void applyEffects(ServedInterface& served, const QString& method, const QVariantList& args, QVariantList& reply);
    bool applyStep(const QJsonObject& step, QString* error);
    // The meter's signed reading of a requested record, as the JSON text of the result signal.
    QString signedReading(const ServedInterface& emm, const QString& record, int reason);
    // Puts the signing key's public half on every name plate of the meter (at start, after
    // the defaults and scenarios; a later value set by a test stays as given).
    void showMeterKey();

    std::vector<std::unique_ptr<ServedInterface>> m_interfaces;
    std::vector<std::unique_ptr<Service>> m_services;
    QList<RecordedCall> m_calls;
    QDBusConnection m_control;
    QString m_controlService = QLatin1String(kControlService);
    uint m_nextRequestId = 1;
    MeterSigner m_signer;
    QHash<QString, QPair<QString, QString>> m_failingReads; // "interface property" -> error name, text
    QHash<QString, QList<QPair<QDBusMessage, QDBusConnection>>> m_heldReads; // "interface property" -> waiting reads
    QHash<QString, QJsonArray> m_onCall; // "interface method" -> steps run on each call
};

// Arguments as JSON (numbers, texts, flags; byte arrays as text).
QString argumentsToJson(const QVariantList& arguments);

} // namespace standin
