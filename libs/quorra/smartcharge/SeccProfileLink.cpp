/*
 * Sends profile texts and schedule queries over the bus link and turns the replies into plain
 * values. The two profile methods share callForBool, while compositeSchedule builds its own call.
 * Failures are logged and come back as false or an empty string, so a caller cannot tell a refusal
 * from a failed call by the result alone.
 */
#include "smartcharge/SeccProfileLink.h"

#include "buslink/cBusLink.h"
#include "clients/secc/SccDbusInterface.h"

#include <QDBusMessage>

namespace seccprofiles {

namespace {

bool callForBool(SccDbusInterface& proxy, const QString& method, const QString& text, int source)
{
    const QDBusMessage reply = cBusLink::of(proxy).callMethod(method, QVariant(text), QVariant(source));
    if (reply.type() != QDBusMessage::ReplyMessage) {
        qInfo("[SeccProfileLink] %s failed: %s", qPrintable(method), qPrintable(reply.errorMessage()));
        return false;
    }
    const QVariantList values = reply.arguments();
    // The type is tested before toBool, because QVariant would also turn a number or a text into a
    // boolean.
    if (values.size() != 1 || values.front().userType() != QMetaType::Bool) {
        qInfo("[SeccProfileLink] %s gave no boolean reply", qPrintable(method));
        return false;
    }
    return values.front().toBool();
}

} // namespace

bool isUsable(const SccDbusInterface* proxy)
{
    // The calls below take a reference, so the null test has to happen here, before the pointer is
    // dereferenced.
    return proxy && proxy->isValid();
}

bool addChargingProfile(SccDbusInterface& proxy, const QString& profile, int source)
{
    return callForBool(proxy, QStringLiteral("addChargingProfile"), profile, source);
}

bool clearChargingProfiles(SccDbusInterface& proxy, const QString& filter, int source)
{
    return callForBool(proxy, QStringLiteral("clearChargingProfiles"), filter, source);
}

QString compositeSchedule(SccDbusInterface& proxy, int duration, bool inWatt)
{
    // The arguments go by position: inWatt stands between the two fixed flags for the external and
    // the CSO limits.
    const QDBusMessage reply = cBusLink::of(proxy).callMethod(QStringLiteral("getCompositeSchedule"), QVariant(duration),
                                                              QVariant(true), QVariant(inWatt), QVariant(true));
    if (reply.type() != QDBusMessage::ReplyMessage) {
        qInfo("[SeccProfileLink] getCompositeSchedule failed: %s", qPrintable(reply.errorMessage()));
        return QString();
    }
    const QVariantList values = reply.arguments();
    if (values.size() != 1 || values.front().userType() != QMetaType::QString) {
        qInfo("[SeccProfileLink] getCompositeSchedule gave no text reply");
        return QString();
    }
    return values.front().toString();
}

} // namespace seccprofiles
