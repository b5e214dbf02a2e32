#include "buslink/cBusLink.h"

#include <QDBusAbstractInterface>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDebug>
#include <QJsonDocument>
#include <QMetaProperty>

namespace {

const QString kServiceUnknown = QStringLiteral("ServiceUnknown");
const QString kServiceTimeout = QStringLiteral("ServiceTimeout");
const QString kInvalidArgs = QStringLiteral("InvalidArgs");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const char* const kReadFailed = "Did not receive valid data - either name is wrong or service does not provide anything";
const char* const kWriteFailed = "Could not send valid data - either name is wrong or service does not provide anything";

QVariantList argumentList(std::initializer_list<const QVariant*> values)
{
    QVariantList list;
    for (const QVariant* v : values) {
        if (v->isValid())
            list.append(*v);
    }
    return list;
}

QString indentedJson(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

// A property the proxy class itself declares; the base classes' own properties are no
// D-Bus properties.
QMetaProperty declaredProperty(const QDBusAbstractInterface& proxy, const char* name)
{
    const QMetaObject* mo = proxy.metaObject();
    const int index = name ? mo->indexOfProperty(name) : -1;
    if (index < QDBusAbstractInterface::staticMetaObject.propertyCount())
        return QMetaProperty();
    return mo->property(index);
}

// The D-Bus value as the property's declared type, or an invalid variant.
QVariant asDeclaredType(const QVariant& value, int type)
{
    if (type == QMetaType::QVariant || value.userType() == type)
        return value;
    if (value.userType() == qMetaTypeId<QDBusArgument>()) {
        QVariant result(type, nullptr);
        if (QDBusMetaType::demarshall(qvariant_cast<QDBusArgument>(value), type, result.data()))
            return result;
    }
    return QVariant();
}

} // namespace

cBusLink::cBusLink(QDBusAbstractInterface& proxy, QObject* parent)
    : QObject(parent)
    , m_proxy(&proxy)
    , m_quiet(false)
{
    watch();
}

cBusLink::cBusLink(std::shared_ptr<QDBusAbstractInterface> proxy)
    : m_shared(std::move(proxy))
    , m_proxy(m_shared.get())
    , m_quiet(true)
{
    watch();
}

cBusLink::~cBusLink() = default;

cBusLink& cBusLink::of(QDBusAbstractInterface& proxy)
{
    static QMutex making;
    QMutexLocker lock(&making);
    if (auto* link = proxy.findChild<cBusLink*>(QString(), Qt::FindDirectChildrenOnly))
        return *link;
    // A child must live in its parent's thread, whichever thread asks first.
    auto* link = new cBusLink(proxy);
    link->moveToThread(proxy.thread());
    link->setParent(&proxy);
    return *link;
}

void cBusLink::watch()
{
    if (!m_proxy)
        return;
    const QDBusConnection connection = m_proxy->connection();
    m_watcher = new QDBusServiceWatcher(m_proxy->service(), connection,
                                        QDBusServiceWatcher::WatchForRegistration
                                            | QDBusServiceWatcher::WatchForUnregistration,
                                        this);
    connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, &cBusLink::serviceRegistered);
    connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, &cBusLink::serviceUnregistered);

    // The watch is armed now; a service that came up after the proxy was made (so the proxy
    // still looks invalid) is asked for once, otherwise it would never count as available.
    bool available = m_proxy->isValid();
    if (!available && connection.isConnected() && connection.interface()) {
        // Asked asynchronously and waited for: Qt's blocking call keeps the reply's error in
        // the connection's one unlocked field, which threads sharing the connection free twice.
        QDBusPendingReply<bool> owned =
            connection.interface()->asyncCall(QStringLiteral("NameHasOwner"), m_proxy->service());
        owned.waitForFinished();
        available = owned.isValid() && owned.value();
    }
    m_available = available;
}

bool cBusLink::isServiceAvailable() const
{
    return m_available;
}

QString cBusLink::interfaceName() const
{
    return m_proxy ? m_proxy->interface() : QString();
}

QString cBusLink::noServiceText() const
{
    return QStringLiteral("The service %1 is not known or not available").arg(interfaceName());
}

QString cBusLink::timeoutText() const
{
    return QStringLiteral("Timed out waiting for %1").arg(interfaceName());
}

QDBusMessage cBusLink::callMethod(const QString& name, const QVariant& a1, const QVariant& a2, const QVariant& a3,
                                  const QVariant& a4, const QVariant& a5, const QVariant& a6, const QVariant& a7,
                                  const QVariant& a8)
{
    QMutexLocker lock(&m_callMutex);
    if (!m_available || !m_proxy)
        return QDBusMessage::createError(kServiceUnknown, noServiceText());

    QDBusMessage call = QDBusMessage::createMethodCall(m_proxy->service(), m_proxy->path(), m_proxy->interface(), name);
    call.setArguments(argumentList({&a1, &a2, &a3, &a4, &a5, &a6, &a7, &a8}));
    // The bus library ends the call at the give-up time and drops a late reply; waiting
    // wakes on the reply itself.
    QDBusPendingCall pending = m_proxy->connection().asyncCall(call, kGiveUpMs);
    pending.waitForFinished();
    QDBusMessage reply = pending.reply();
    // That time-out is made locally, so it has no sender; a peer's own NoReply has one.
    if (reply.type() == QDBusMessage::ErrorMessage && reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply")
        && reply.service().isEmpty()) {
        qWarning(m_quiet ? "[buslink] Timed out waiting for call to finish" : "Timed out waiting for call to finish");
        return QDBusMessage::createError(kServiceTimeout, timeoutText());
    }
    return reply;
}

QDBusPendingCall cBusLink::callMethodAsync(const QString& name, const QVariant& a1, const QVariant& a2,
                                           const QVariant& a3, const QVariant& a4, const QVariant& a5,
                                           const QVariant& a6, const QVariant& a7, const QVariant& a8)
{
    QMutexLocker lock(&m_callMutex);
    if (!m_proxy)
        return QDBusPendingCall::fromError(QDBusMessage::createError(kServiceUnknown, noServiceText()));
    return m_proxy->asyncCallWithArgumentList(name, argumentList({&a1, &a2, &a3, &a4, &a5, &a6, &a7, &a8}));
}

QDBusMessage cBusLink::callMethod(const QString& name, const QJsonObject& arguments)
{
    if (arguments.isEmpty())
        return QDBusMessage::createError(kInvalidArgs, QStringLiteral("Supplied Json not valid"));
    return callMethod(name, QVariant(indentedJson(arguments)));
}

QDBusError cBusLink::getProperty(const char* name, QVariant& value)
{
    QMutexLocker lock(&m_callMutex);
    if (!m_available || !m_proxy)
        return QDBusError(QDBusError::ServiceUnknown, noServiceText());

    value.clear();
    const QMetaProperty property = declaredProperty(*m_proxy, name);
    if (property.isReadable()) {
        QDBusMessage get = QDBusMessage::createMethodCall(m_proxy->service(), m_proxy->path(), kPropertiesInterface,
                                                          QStringLiteral("Get"));
        get.setArguments({m_proxy->interface(), QString::fromLatin1(name)});
        QDBusPendingReply<QDBusVariant> reply = m_proxy->connection().asyncCall(get, kGiveUpMs);
        reply.waitForFinished();
        if (reply.isValid())
            value = asDeclaredType(reply.value().variant(), property.userType());
    }
    if (!value.isValid() || value.isNull())
        return QDBusError(QDBusError::Failed, QString::fromLatin1(kReadFailed));
    return QDBusError();
}

QDBusError cBusLink::getProperty(const char* name, QJsonObject& value)
{
    if (!value.isEmpty())
        return QDBusError(QDBusError::InvalidArgs, QStringLiteral("Supplied Json not empty!"));
    QVariant text;
    const QDBusError error = getProperty(name, text);
    if (error.isValid())
        return error;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text.toString().toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return QDBusError(QDBusError::NoReply, QStringLiteral("Returned JSON not valid!"));
    value = document.object();
    return QDBusError();
}

QDBusError cBusLink::setProperty(const char* name, QVariant& value)
{
    QMutexLocker lock(&m_callMutex);
    if (!m_available || !m_proxy)
        return QDBusError(QDBusError::ServiceUnknown, noServiceText());

    const QMetaProperty property = declaredProperty(*m_proxy, name);
    QVariant typed = value;
    const int type = property.userType();
    if (property.isWritable() && (type == QMetaType::QVariant || typed.userType() == type || typed.convert(type))) {
        QDBusMessage set = QDBusMessage::createMethodCall(m_proxy->service(), m_proxy->path(), kPropertiesInterface,
                                                          QStringLiteral("Set"));
        set.setArguments({m_proxy->interface(), QString::fromLatin1(name), QVariant::fromValue(QDBusVariant(typed))});
        QDBusPendingCall reply = m_proxy->connection().asyncCall(set, kGiveUpMs);
        reply.waitForFinished();
        if (reply.reply().type() == QDBusMessage::ReplyMessage)
            return QDBusError(QDBusError::NoError, QStringLiteral("Success"));
    }
    return QDBusError(QDBusError::Failed, QString::fromLatin1(kWriteFailed));
}

QDBusError cBusLink::setProperty(const char* name, QJsonObject& value)
{
    if (value.isEmpty())
        return QDBusError(QDBusError::InvalidArgs, QStringLiteral("Supplied Json not valid"));
    QVariant text(indentedJson(value));
    return setProperty(name, text);
}

void cBusLink::serviceRegistered(const QString& name)
{
    if (!m_quiet)
        qInfo() << "service" << name << "registered!";
    m_available = true;
    Q_EMIT serviceStarted();
}

void cBusLink::serviceUnregistered(const QString& name)
{
    if (!m_quiet)
        qInfo() << "service" << name << "unegistered!";
    m_available = false;
    Q_EMIT serviceStopped();
}

cBusLinkDI::cBusLinkDI(std::shared_ptr<QDBusAbstractInterface> proxy)
    : cBusLink(std::move(proxy))
{
}
