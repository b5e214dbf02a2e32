#include "readers/CLTESync.h"

#include "clients/connman/ConnectionManagerNames.h"
#include "readers/ReaderBus.h"

#include "clients/connman/ModemNetworkStatusDbusInterface.h"
#include "clients/connman/NetConfigSettingsDbusInterface.h"

#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDebug>

namespace {


// The modem's "no reading" on its received-signal scale.
constexpr int kNoReading = 99;

} // namespace

CLTESync::CLTESync(IDatabase& database)
    : m_connection(readers::ReaderConnection())
    , m_database(database)
{
}

CLTESync::~CLTESync()
{
    delete m_config;
    delete m_modem;
    delete m_watcher;
}

int CLTESync::StateOf(const QString& status)
{
    using State = ocpp2_enum_decl::LTEStateEnum;
    const ocpp2::type::EnumTable& table = ocpp2::type::enumTable<State>();
    for (int position = 0; position < ocpp2::type::EnumSize<State>::value; ++position)
        if (status.compare(ocpp2::type::enumText(table, position), Qt::CaseInsensitive) == 0)
            return position;
    return -1;
}

std::optional<int> CLTESync::NetworkTypeOf(const QString& networkType)
{
    // Exact texts: the connection manager writes "automatic" where the enumeration has "Automatic".
    if (networkType == QLatin1String("2G"))
        return 0;
    if (networkType == QLatin1String("4G"))
        return 1;
    if (networkType == QLatin1String("automatic"))
        return 2;
    return std::nullopt;
}

ocpp2::type::LTESignalStrengthEnum CLTESync::convertSignalStrengthVal(int SignalValue)
{
    using Strength = ocpp2_enum_decl::LTESignalStrengthEnum;
    if (SignalValue == kNoReading || SignalValue < 0)
        return Strength::noSignal;
    if (SignalValue <= 1)
        return Strength::fairToPoor;
    if (SignalValue <= 30)
        return Strength::good;
    return Strength::excellent;
}

bool CLTESync::Init()
{
    qInfo("[CLTESync] Starting LTE reader Processing");
    const bool registered =
        readers::WatchAndLook(this, m_watcher, m_connection, readers::connman::kService, &CLTESync::onDBUSSig_serviceStarted,
                              &CLTESync::onDBUSSig_serviceStopped);
    if (registered) {
        qInfo("[CLTESync] Dbus is available - start reading immediately");
        onDBUSSig_serviceStarted();
    } else {
        qWarning("[CLTESync] dbus is not registered!!!");
    }
    return registered;
}

void CLTESync::onDBUSSig_serviceStarted()
{
    if (!m_connection.isConnected()) {
        qCritical("[CLTESync] DBus not initialized");
        return;
    }
    // Seen at start and by the watcher: the old proxies go, so signals stay connected once.
    readers::DropProxy(m_config);
    readers::DropProxy(m_modem);
    m_config = new NetConfigSettingsDbusInterface(readers::connman::kService, readers::connman::kConfigPath, m_connection);
    m_modem = new ModemNetworkStatusDbusInterface(readers::connman::kService, readers::connman::kNetworkStatusPath, m_connection);
    m_config->setTimeout(m_callTimeoutMs);
    // Every later read tests its proxy itself.
    if (!m_config->isValid())
        qCritical("[CLTESync] Got service started from ConnectionManager but config interface is not valid");
    if (!m_modem->isValid())
        qCritical("[CLTESync] Got service started from ConnectionManager but modem interface is not valid");

    connect(m_config, &NetConfigSettingsDbusInterface::Lte_Status_changed, this, &CLTESync::onLteEnabledChanged);
    connect(m_modem, &ModemNetworkStatusDbusInterface::modem_status_changed, this, &CLTESync::onLteStateChanged);
    connect(m_modem, &ModemNetworkStatusDbusInterface::modem_initialized, this, &CLTESync::onLteInit);
    connect(m_config, &NetConfigSettingsDbusInterface::sigModemNetworkTypechanged, this,
            &CLTESync::onConnectionLteNetworkType);
    connect(m_modem, &ModemNetworkStatusDbusInterface::sigApnInformationChanged, this,
            &CLTESync::onLteAPNInformation);
    connect(m_modem, &ModemNetworkStatusDbusInterface::modem_rssi_changed, this,
            &CLTESync::onLteSignalStrengthchanged);

    if (m_modem->is_modem_initialized()) {
        qInfo("[CLTESync] Modem is Initialized - Start LTE Init immediately");
        onLteInit();
    }
    // With LTE enabled the identities are wanted even before the modem is up.
    if (m_config->modem_enabled())
        ReadAccessData();
}

void CLTESync::onDBUSSig_serviceStopped()
{
    qWarning("[CLTESync] Service was stopped during runtime");
    readers::DropProxy(m_config);
    readers::DropProxy(m_modem);
}

bool CLTESync::ConfigUsable() const
{
    return m_config && m_config->isValid();
}

bool CLTESync::ModemUsable() const
{
    return m_modem && m_modem->isValid();
}

void CLTESync::ReadAccessData()
{
    if (!ModemUsable()) {
        qWarning("[CLTESync] Could not read Lte AccessData");
        return;
    }
    const QString imsi = m_modem->modem_sim_imsi();
    const QString imei = m_modem->modem_imei();
    const QString iccid = m_modem->modem_iccid();
    m_database.SetLteAccessData(imsi, imei, iccid);
}

void CLTESync::onLteInit()
{
    qInfo("[CLTESync]: onLteInit called");
    if (ConfigUsable())
        m_database.SetLteEnabled(m_config->modem_enabled());
    else
        qWarning("[CLTESync] Could not read Lte Status");

    ReadAccessData();

    if (ModemUsable()) {
        const QString status = m_modem->modem_status();
        qInfo("[CLTESync] Read Lte status: %s", qUtf8Printable(status));
        m_database.SetLteState(StateOf(status));
    } else {
        qWarning("[CLTESync] Could not read Lte status");
    }

    if (ConfigUsable()) {
        // Waited in this thread only; a failed call gives the empty text, which is no type.
        QDBusPendingReply<QString> reply = m_config->getModemNetworkType();
        reply.waitForFinished();
        const std::optional<int> type = NetworkTypeOf(reply.isValid() ? reply.value() : QString());
        if (type)
            m_database.SetLteNetworkType(*type);
        else
            qInfo("[CLTESync]: readConnectionLteNetworkType Unknown NetworkType");
    } else {
        qWarning("[CLTESync] Could not read Network Types ");
    }

    if (ModemUsable())
        m_database.SetLteSignalStrength(convertSignalStrengthVal(m_modem->modem_rssi()).number());
    else
        qWarning("[CLTESync] Could not read Signal Strength ");

    if (ModemUsable())
        m_database.SetLteApnInformation(m_modem->modem_apn_information(), false);
    else
        qWarning("[CLTESync] Could not read APN Information ");

    if (ModemUsable()) {
        // The PIN is a secret: its line says only that it was read.
        const int pin = m_modem->readSimPin().toInt(); // 0 when it is no number
        qInfo("[CLTESync]: Read Lte SimPin ");
        m_database.SetLteSimPin(pin, false);
    } else {
        qWarning("[CLTESync]: Could not read Lte SimPin");
    }
}

void CLTESync::onLteEnabledChanged(bool isEnabled)
{
    qInfo("[CLTESync]: onLteEnabledChanged called");
    m_database.SetLteEnabled(isEnabled);
}

void CLTESync::onLteStateChanged(const QString& status)
{
    qInfo("[CLTESync]: onLteStateChanged called");
    m_database.SetLteState(StateOf(status));
}

void CLTESync::onLteAPNInformation(const QString& APN_Information)
{
    qInfo("[CLTESync]: onLteAPNInformation called");
    m_database.SetLteApnInformation(APN_Information, false);
}

void CLTESync::onConnectionLteNetworkType(const QString& NetworkType)
{
    qInfo("[CLTESync]: onConnectionLteNetworkType called");
    const std::optional<int> type = NetworkTypeOf(NetworkType);
    if (type)
        m_database.SetLteNetworkType(*type);
    else
        qInfo("[CLTESync]: onConnectionLteNetworkType Unknown NetworkType");
}

void CLTESync::onLteSignalStrengthchanged(int signalstrength)
{
    qInfo("[CLTESync]: onLteSignalStrengthchanged called");
    m_database.SetLteSignalStrength(convertSignalStrengthVal(signalstrength).number());
}
