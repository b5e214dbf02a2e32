#include "core/dbus/SccDBusApp.h"

#include "core/display/Backlight.h"
#include "core/store/iDatabase.h"
#include "grid/core/cGridSettingsManager.h"
#include "limits/core/ChargeProfileStack.h"
#include "limits/core/LocalProfileGenerator.h"
#include "limits/core/SmartChargingLimitCtrl.h"
#include "limits/core/WebTariffTable.h"
#include "limits/core/cTableSourceHandler.h"
#include "limits/core/cTariffSheriff.h"
#include "limits/core/cSystemLimits.h"
#include "vas/buffer/cZQMaxCurrent.h"

#include "core/dbus/SccJson.h"
#include "core/dbus/SccTexts.h"

#include "CDBusService.h"

#include "jsonkeys/jsonkeys_Brannock.h"
#include "libCommon/CTimeProvider.h"
#include "logwell/DLT_Logs.h"

#include <QDebug>

#include <limits>
#include <QJsonDocument>

namespace {
using scc_json::boolText;
using scc_json::indented;

constexpr int kEmsSource = 0;
constexpr int kLocalSource = 1;
constexpr int kCsoSource = 3;

// Local time with its offset written out, so a reader elsewhere knows the station's zone.
QString localIsoText(const QDateTime& time)
{
    const QDateTime local = time.toLocalTime();
    return QDateTime(local.date(), local.time(), Qt::OffsetFromUTC, local.offsetFromUtc()).toString(Qt::ISODate);
}

int maxValueOf(const QJsonObject& object)
{
    return object.value(jsonkeys_Brannock::json_currentHMILimitSetting::jsonkey_maxValue).toInt();
}
} // namespace

SccDBusApp::SccDBusApp(const QDBusConnection& connection, iDatabase& database, cSystemLimits& systemLimits,
                       tariff::cTableSourceHandler& tableSource, PersClient::iVaultClient& persistency,
                       cTariffSheriff& tariffSheriff, V2G::GridSettings::cGridSettingsManager& gridSettings,
                       const libCommon::ITimeProvider* clock)
    : m_connection(connection)
    , m_persistency(persistency)
    , m_database(database)
    , m_systemLimits(systemLimits)
    , m_tableSource(tableSource)
    , m_tariffSheriff(tariffSheriff)
    , m_gridSettings(gridSettings)
    , m_zqMaxCurrent(cZQMaxCurrent::instance(database))
    , m_initDelayTimer(this)
    , m_ownClock(clock ? nullptr : std::make_unique<libCommon::CTimeProvider>())
    , m_clock(clock ? *clock : *m_ownClock)
    , m_profileStack(std::make_unique<ChargeProfileStack>(m_clock, m_persistency))
    , m_limitCtrl(new SmartChargingLimitCtrl(m_database, *m_profileStack, m_clock))
    , m_localProfiles(std::make_unique<LocalProfileGenerator>(m_clock, m_database))
{
    m_limitCtrl->setParent(this);
    m_tariffSheriff.setProfileStack(m_profileStack.get());
    connect(this, &SccDBusApp::sigTriggerRenegotiation, &m_tariffSheriff, &cTariffSheriff::onOCPPTariffAvailable);
    m_initDelayTimer.setSingleShot(true);
    connect(&m_initDelayTimer, &QTimer::timeout, this, &SccDBusApp::initDBusDelayExpired);
    connect(this, &SccDBusApp::sigChargingProfilesChanged, m_limitCtrl,
            &SmartChargingLimitCtrl::applyCurrentProfileLimits);
    // A profile gone with its validTo leaves its list like a cleared one; told from within an
    // evaluation, so published after it.
    m_profileStack->setExpiryListener([this](int source) {
        QMetaObject::invokeMethod(this, [this, source] { notifyProfilesChanged(source); }, Qt::QueuedConnection);
    });
}

SccDBusApp::~SccDBusApp()
{
    // The tariff controller may live on; it must not keep a stack about to go.
    m_tariffSheriff.setProfileStack(nullptr);
    // The limit controller refers to the stack: it goes first.
    delete m_limitCtrl;
    m_limitCtrl = nullptr;
}

bool SccDBusApp::registerDBusObject()
{
    if (m_adaptor)
        return true;
    m_adaptor = new CDBusService(this);
    if (!m_connection.registerObject(QStringLiteral("/"), this, QDBusConnection::ExportAdaptors)) {
        qWarning().noquote() << "[SccDBusApp] Could not register DBusService on DBus";
        delete m_adaptor;
        m_adaptor = nullptr;
        return false;
    }
    return true;
}

void SccDBusApp::initDBus()
{
    if (!m_database.getLastCable().isEmpty())
        m_initDelayTimer.start(1000);
}

void SccDBusApp::initDBusDelayExpired()
{
    m_initDelayTimer.stop();
    const QString lastCable = m_database.getLastCable();
    const std::optional<int> oldMaximum = scc_texts::readCableMaximum(lastCable);
    if (!oldMaximum) {
        qWarning().noquote() << "[SccDBusApp] Json conversion failed of lastCable data" << lastCable;
        return;
    }
    const uint oldMax = static_cast<uint>(*oldMaximum);
    const uint newMax = static_cast<uint>(maxValueOf(m_systemLimits.getLimitsJson()));
    if (oldMax != newMax) {
        emit sigHmiCurrentCableChanged(oldMax, newMax);
        qInfo().noquote() << "[SccDBusApp] Old cable value" << oldMax << "New cable value" << newMax;
    }
}

// ---- properties -------------------------------------------------------------------------

int SccDBusApp::ActiveSession() const { return m_database.getActiveSession(); }
int SccDBusApp::ChargeState() const { return m_database.getChargeState(); }
int SccDBusApp::StateOfCharge() const { return m_database.getStateOfCharge(); }
QString SccDBusApp::PEID() const { return m_database.getPEID(); }
QString SccDBusApp::json_ConnectedCarDetails() const { return indented(m_database.getConnectedCarDetails()); }
QString SccDBusApp::json_ACEnergySingleDemand() const { return indented(m_database.getEVChargingNeeds()); }
QString SccDBusApp::json_ACPowerPlan() const { return indented(m_database.getACPowerPlan()); }

QString SccDBusApp::json_CurrentCableInformation() const
{
    return QString::fromUtf8(QJsonDocument(m_systemLimits.getLimitsJson()).toJson(QJsonDocument::Compact));
}

QString SccDBusApp::json_carMinMaxPwm() const
{
    const CarMinMaxPwm pwm = m_database.getCarMinMaxPwm();
    if (!pwm.valid)
        return QString();
    const QJsonObject object{{"min", pwm.minimum}, {"max", pwm.maximum}, {"val", pwm.value}};
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString SccDBusApp::json_powerLimitReason() const { return indented(m_database.getPowerLimitReason()); }
bool SccDBusApp::propAuthorizationTimeExceeded() const { return m_database.getSeccAuthorizationTimeExceeded(); }
int SccDBusApp::propAuthorizationType() const { return m_database.getSeccAuthorizationType(); }
bool SccDBusApp::propAutoDimmingAllow() const { return Backlight::instance().isAutoDimmingAllowed() != 0; }
void SccDBusApp::setPropAutoDimmingAllow(bool allowed) { Backlight::instance().setAutoDimmingAllowed(allowed); }
int SccDBusApp::propBacklightLevel() const { return Backlight::instance().getActualBrightnessValue(); }

void SccDBusApp::setPropBacklightLevel(int level)
{
    // A level set by hand must not be undone by the dimming.
    Backlight::instance().setAutoDimmingAllowed(false);
    Backlight::instance().setDirectBacklight(level);
}

int SccDBusApp::propBacklightMaxLevel() const { return Backlight::instance().maxLevel(); }
QString SccDBusApp::propCSOProfiles() const { return profileList(kCsoSource); }
QString SccDBusApp::propCableChangedSinceLastBoot() const { return m_database.getLastCable(); }
QString SccDBusApp::propCarMacAddress() const { return m_database.getEVCCID(); }
int SccDBusApp::propChargeDuration() const { return static_cast<int>(m_database.getChargeTime()); }

QString SccDBusApp::propChargeParamEV() const
{
    QString json;
    m_database.getEVChargeParam().toJson(json);
    return json;
}

uint SccDBusApp::propChargeSessionTimeCharged() const { return static_cast<uint>(m_database.getChargeTime() / 1000); }
int SccDBusApp::propChargeType() const { return m_database.getChargeType(); }
QString SccDBusApp::propChargingRestrictions() const { return m_database.getChargingRestrictions(); }
double SccDBusApp::propConsolidatedMaxCurrentLimit() const { return m_database.getConsolidatedMaxCurrentLimit(); }
uint SccDBusApp::propCummulativeChargeDuration() const
{
    return static_cast<uint>(m_database.getCumulativeChargingDuration());
}
QString SccDBusApp::propCurrentCost() const { return m_tableSource.getCostJson(); }

double SccDBusApp::propCurrentTariff() const
{
    const qint64 seconds = m_database.getSessionTime();
    if (seconds == 0 || !m_database.getBackendTariffAvailable())
        return 0.0;
    const QJsonArray table = m_database.getWebTariffTable();
    if (table.isEmpty())
        return 0.0;
    return webPriceForTime(table, seconds);
}

QString SccDBusApp::propCurrentTariffPrice() const { return m_database.getCurrentTariffPrice(); }

QString SccDBusApp::propCurrentUserSetTime() const
{
    const QDateTime time = m_database.getCurrentUserSetTime();
    return time.isValid() ? localIsoText(time) : QString();
}

void SccDBusApp::setPropCurrentUserSetTime(const QString& text)
{
    const QDateTime time = scc_texts::readLocalTime(text);
    if (time.isValid())
        m_database.setCurrentUserSetTime(time);
}

bool SccDBusApp::propDisplayActive() const { return m_database.getDisplayActive(); }
QString SccDBusApp::propEMSProfiles() const { return profileList(kEmsSource); }
int SccDBusApp::propEvChargeMode() const { return m_database.getEvChargeMode(); }
bool SccDBusApp::propEvChargingWithTables() const { return m_database.getEvChargingWithTables(); }
QString SccDBusApp::propEvseMacAddress() const { return m_database.getEVSEMacAddress(); }

QString SccDBusApp::propGridConfigurationSettings() const
{
    const QString text = m_gridSettings.getGridConfigurationSettings();
    qInfo().noquote() << "QString SccDBusApp::propGridConfigurationSettings() const" << " Country Code ranges List" << text;
    return text;
}

QString SccDBusApp::propGridDefaultSettings() const
{
    const QString text = m_gridSettings.getGridDefaultSettings();
    qInfo().noquote() << "QString SccDBusApp::propGridDefaultSettings() const" << " Country Code Defaults List" << text;
    return text;
}

QString SccDBusApp::propGridRegulation() const
{
    return QString::fromUtf8(m_database.getGridRegulationConfig().toJson(1));
}

bool SccDBusApp::propGridSettingsEnabled() const
{
    const bool enabled = m_database.getGridSettingsEnabled();
    qInfo().noquote() << "bool SccDBusApp::propGridSettingsEnabled()" << " GridSettingsEnabled:" << boolText(enabled);
    return enabled;
}

void SccDBusApp::setPropGridSettingsEnabled(bool enabled)
{
    qInfo().noquote() << "void SccDBusApp::setPropGridSettingsEnabled(bool)" << " GridSettingsEnabled:" << boolText(enabled);
    m_database.setGridSettingsEnabled(enabled);
}

uint SccDBusApp::propHMICurrentLimit() const { return static_cast<uint>(m_systemLimits.getCurrentLimit()); }

void SccDBusApp::setPropHMICurrentLimit(uint limit)
{
    qCInfo(svc).noquote() << "[SccDBusApp] setPropHMICurrentLimit:" << limit;
    // A negative D-Bus value arrives as a huge unsigned one; it is no current either.
    if (limit < 6 || limit > static_cast<uint>(std::numeric_limits<int>::max()))
        return;
    m_database.setHMICurrentLimit(static_cast<int>(limit));
}

uint SccDBusApp::propHmiCurrentMaxLimit() const { return static_cast<uint>(m_database.getHmiCurrentMaxLimit()); }
uint SccDBusApp::propHmiCurrentMinLimit() const { return static_cast<uint>(m_database.getHmiCurrentMinLimit()); }
bool SccDBusApp::propIsV2GPLCEnabled() const { return m_database.getIsV2GPLCEnabled(); }
QString SccDBusApp::propLocalProfiles() const { return profileList(kLocalSource); }
double SccDBusApp::propMinimumCurrentLimit() const { return m_database.getSystemMinimalCurrentValue(); }
int SccDBusApp::propPVExcessMode() const { return m_database.getPVExcessMode(); }

void SccDBusApp::setPropPVExcessMode(int mode)
{
    if (static_cast<uint>(mode) > 2) {
        qWarning().noquote() << QStringLiteral("[SCCDBusApp] Property cannot be set. Invalid PV Excess mode value: %1")
                                    .arg(mode);
        return;
    }
    m_database.setPVExcessMode(mode);
}

QString SccDBusApp::propPhaseSwitchInfo() const { return indented(m_database.getPhaseSwitchInfo()); }
int SccDBusApp::propPlugDuration() const { return static_cast<int>(m_database.getPlugDuration()); }

QString SccDBusApp::propPowerStatusEVUpdated() const
{
    QString json;
    m_database.getEVPowerStatus().toJson(json);
    return json;
}

int SccDBusApp::propQCALinkState() const { return m_database.getQCALinkState(); }
QString SccDBusApp::propSECCPibFileInfo() const { return indented(m_database.getSECCPibFileInfo()); }
bool SccDBusApp::propSeccIsInitialized() const { return m_database.getSeccIsInitialized(); }
double SccDBusApp::propSessionEnergy() const { return m_database.getSessionEnergyG2VSum(); }
double SccDBusApp::propSessionEnergyV2G() const { return m_database.getSessionEnergyV2GSum(); }
int SccDBusApp::propStartSOC() const { return m_database.getStartSOC(); }
bool SccDBusApp::propSuspendEVSE() const { return m_database.getSuspendEVSE(); }
double SccDBusApp::propSysHwCurrentLimit() const { return m_database.getSysHwCurrLimit(); }
int SccDBusApp::propTargetSOC() const { return m_database.getTargetSOC(); }
QString SccDBusApp::propTariffDataSource() const { return m_database.getCurrentTariffSource(); }
bool SccDBusApp::propTariffRequested() const { return m_database.getTariffRequested(); }
bool SccDBusApp::propTariffWriteable() const { return m_database.getTariffWriteable(); }
// Reads the flag its signal carries, so a reader and a listener agree.
bool SccDBusApp::propZQBPTSessionActive() const { return m_database.getZQBPTSessionActive(); }
bool SccDBusApp::propVasAvailable() const { return m_database.getVasAvailable(); }

bool SccDBusApp::propisGridSettingsToBeDisplayed() const
{
    const bool shown = m_database.getGridSettingsToBeDisplayed();
    qInfo().noquote() << "bool SccDBusApp::propisGridSettingsToBeDisplayed() const" << " GridSettingsToBeDisplayed state:"
                      << boolText(shown);
    return shown;
}

bool SccDBusApp::AutoUpdate() const { return m_database.getAutoUpdate(); }
bool SccDBusApp::AutoInstallation() const { return m_database.getAutoInstallation(); }
void SccDBusApp::setAutoUpdate(bool value) { m_database.setAutoUpdate(value); }
void SccDBusApp::setAutoInstallation(bool value) { m_database.setAutoInstallation(value); }

int SccDBusApp::chargingPower() const
{
    qWarning().noquote() << "[SccDBusApp] Unused function " << "int SccDBusApp::chargingPower() const"
                         << " - remove as soon as possible!!!";
    return 0;
}

QString SccDBusApp::json_UpdateParams() const
{
    const QJsonObject object{{jsonkeys_Brannock::json_UpdateParams::jsonkey_AutoUpdate, m_database.getAutoUpdate()},
                             {jsonkeys_Brannock::json_UpdateParams::jsonkey_AutoInstall, m_database.getAutoInstallation()}};
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

void SccDBusApp::setJson_UpdateParams(const QString& text)
{
    const std::optional<scc_texts::UpdateParams> params = scc_texts::readUpdateParams(text);
    if (!params) {
        qWarning().noquote() << "[SCCDBusApp] Received empty JSON Object in UpdateParams";
        return;
    }
    if (params->autoUpdate)
        m_database.setAutoUpdate(*params->autoUpdate);
    if (params->autoInstall)
        m_database.setAutoInstallation(*params->autoInstall);
}

uint SccDBusApp::propTimeSource() const { return static_cast<uint>(m_database.getTimeSource()); }
QString SccDBusApp::propCurrentTime() const { return localIsoText(QDateTime::currentDateTime()); }

QString SccDBusApp::profileList(int source) const
{
    return m_profileStack->getProfileStrings(source).join(QLatin1Char('$'));
}
