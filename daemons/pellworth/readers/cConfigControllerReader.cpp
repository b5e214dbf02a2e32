#include "readers/cConfigControllerReader.h"

#include "readers/SystemControllerService.h"
#include "store/IDatabase.h"

#include "clients/frame/ReaderBus.h"
#include "clients/syscontrol/CConfigControllerDBusInterface.h"
#include "types/ocpp/OcppConnectionDetails.h"

#include <QDBusServiceWatcher>
#include <QDebug>
#include <QRegularExpression>
#include <QUrl>

namespace {

const QString kConfigControllerPath = QStringLiteral("/ConfigController");

// A URL text QUrl does not read as scheme and authority ("user:secret@host:443",
// "wss:/user:pw@host") loses what stands before the last "@" of its authority part: from behind
// an optional scheme and its slashes to the first "/", "?" or "#". A later "//" or "@" belongs to
// the path, query or fragment. A scheme counts only with a slash behind it: the "user:" of
// "user:secret@host" is user information.
QString withoutTextualUserInfo(const QString& text)
{
    static const QRegularExpression lead(QStringLiteral("^(?:[A-Za-z][A-Za-z0-9+.-]*:(?=/))?/*"));
    const int start = lead.match(text).capturedLength();
    int end = start;
    while (end < text.size() && !QStringLiteral("/?#").contains(text.at(end)))
        ++end;
    if (end == start)
        return text;
    const int at = text.lastIndexOf(QLatin1Char('@'), end - 1);
    if (at < start)
        return text;
    return text.left(start) + text.mid(at + 1);
}

// The server URL without user information; read by QUrl with an authority, without port too.
QString withoutUserInfo(QString serverUrl)
{
    for (;;) {
        QUrl url(serverUrl, QUrl::TolerantMode);
        // Taken before the setters, which clear a parse error.
        if (url.isValid() && !url.authority().isEmpty()) {
            if (!url.userName(QUrl::FullyDecoded).isEmpty())
                url.setUserName(QString());
            if (!url.password(QUrl::FullyDecoded).isEmpty())
                url.setPassword(QString());
            if (url.port() != -1)
                url.setPort(-1);
            return url.toString().remove(QLatin1String(":@"));
        }
        // A text QUrl cannot read as scheme plus authority keeps no user information either: it
        // goes by its text, until none is left ("a@//user:pw@host" shows a second one).
        const QString shorter = withoutTextualUserInfo(serverUrl);
        if (shorter == serverUrl)
            return serverUrl;
        serverUrl = shorter;
    }
}

} // namespace

cConfigControllerReader::cConfigControllerReader(IDatabase* database, QObject* parent)
    : QObject(parent), m_database(database), m_connection(readers::ReaderConnection())
{
}

cConfigControllerReader::~cConfigControllerReader()
{
    readers::DropProxy(m_proxy);
    readers::DropProxy(m_watcher);
}

QString cConfigControllerReader::removeOcppCredentials(const QString& settings)
{
    ocpp::data::OcppConnectionDetails details = ocpp::data::OcppConnectionDetails::FromString(settings);
    details.Password.clear();
    details.ServerUrl = withoutUserInfo(details.ServerUrl);
    return details.ToString();
}

bool cConfigControllerReader::Init()
{
    qInfo() << "[cConfigControllerReader] Starting Config Controller reader Processing";
    if (readers::WatchAndLook(this, m_watcher, m_connection, readers::kSystemControllerService,
                              &cConfigControllerReader::onDBUSSig_serviceStarted,
                              &cConfigControllerReader::onDBUSSig_serviceStopped)) {
        qInfo() << "[cConfigControllerReader] Dbus is available - start reading immediately";
        onDBUSSig_serviceStarted();
        return true;
    }
    qWarning() << "[cConfigControllerReader] dbus is not registered!!!";
    return false;
}

void cConfigControllerReader::onDBUSSig_serviceStarted()
{
    if (!m_connection.isConnected()) {
        qCritical() << "[cConfigControllerReader] DBus not initialized";
        return;
    }
    // A proxy of an earlier start goes with its connections: each signal is followed once.
    readers::DropProxy(m_proxy);
    m_proxy = new CConfigControllerDBusInterface(readers::kSystemControllerService, kConfigControllerPath, m_connection);
    if (!m_proxy->isValid())
        qCritical() << "[cConfigControllerReader] Config controller interface is not valid";
    connect(m_proxy, &CConfigControllerDBusInterface::onOcppEnabledChanged, this,
            &cConfigControllerReader::onNewOcppEnabledStatus);
    connect(m_proxy, &CConfigControllerDBusInterface::sigOcppConnectedChanged, this,
            &cConfigControllerReader::onOcppConnectedChanged);
    connect(m_proxy, &CConfigControllerDBusInterface::onOcppConnectionSettingsChanged, this,
            &cConfigControllerReader::onNewOcppConfigSettings);
    readOcppEnabled();
    readOcppConfiguration();
    readOcppVersions();
    m_serviceUp = true;
}

void cConfigControllerReader::onDBUSSig_serviceStopped()
{
    qWarning() << "[cConfigControllerReader] Service was stopped during runtime";
    readers::DropProxy(m_proxy);
    m_serviceUp = false;
}

bool cConfigControllerReader::usable() const
{
    return m_proxy && m_proxy->isValid();
}

void cConfigControllerReader::readOcppEnabled()
{
    if (!usable()) {
        qWarning() << "[cConfigControllerReader] Could not read Ocpp Enabled";
        return;
    }
    qInfo() << "[cConfigControllerReader] Read OCPP Enabled: " << m_proxy->ocppEnabled();
    m_database->SetOcppEnabledStatus(m_proxy->ocppEnabled());
}

void cConfigControllerReader::readOcppConfiguration()
{
    if (!usable()) {
        qWarning() << "[cConfigControllerReader] Could not read OCPP Config Settings";
        return;
    }
    m_database->SetOcppSettings(removeOcppCredentials(m_proxy->ocppConnectionSettings()));
    qInfo() << "void cConfigControllerReader::readOcppConfiguration()" << " OCPP Config Settings is set";
}

void cConfigControllerReader::readOcppVersions()
{
    if (!usable()) {
        qWarning() << "[cConfigControllerReader] Could not read OcppVersions";
        return;
    }
    qInfo() << "[cConfigControllerReader] SetOcppStandardVersions" << m_proxy->supportedOcppVersions();
    m_database->SetOcppStandardVersions(m_proxy->supportedOcppVersions());
}

void cConfigControllerReader::onNewOcppEnabledStatus(bool OcppEnabledStatus)
{
    Q_UNUSED(OcppEnabledStatus) // the property holds, not the signal's argument
    if (!usable()) {
        qWarning() << "[cConfigControllerReader] Could not read new Ocpp Enabled";
        return;
    }
    qInfo() << "[cConfigControllerReader] on read new OCPP Enabled: " << m_proxy->ocppEnabled();
    m_database->SetOcppEnabledStatus(m_proxy->ocppEnabled());
}

void cConfigControllerReader::onNewOcppConfigSettings(const QString& newConfigSettings)
{
    if (!usable()) {
        qWarning() << "[cConfigControllerReader] Could not read new OCPP Config Settings";
        return;
    }
    m_database->SetOcppSettings(removeOcppCredentials(newConfigSettings));
    qInfo() << "void cConfigControllerReader::onNewOcppConfigSettings(QString)"
            << "[cConfigControllerReader] new OCPP Config is set";
}

void cConfigControllerReader::onOcppConnectedChanged(bool OcppConnected)
{
    m_database->SetOcppConnectionStatus(OcppConnected);
}
