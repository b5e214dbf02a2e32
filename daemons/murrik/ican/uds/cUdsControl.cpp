// IO control of the identifiers that are not LEDs, and the routines: the production tests
// (WLAN, LTE, Ethernet) and the factory reset.

#include "ican/uds/cUdsCore.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

constexpr uint8_t kRunning = 1;
constexpr uint8_t kResultTaken = 0x20;
constexpr uint8_t kShortTermAdjustment = 3;
constexpr uint8_t kReturnControlToEcu = 0;

void tooShort(const char* identifier, int size)
{
    qWarning().noquote() << "ICAN_TP_IOC_ID_IND: DATAID=0x" << identifier
                         << "ShortTermAdjustment to less data received (tpbufLen" << size << ")";
}

} // namespace

void cUdsCore::controlOther(uint16_t identifier, const QByteArray& data)
{
    const auto byte = [&data](int i) { return i < data.size() ? int(uint8_t(data.at(i))) : 0; };
    const int parameter = byte(0);
    qInfo().noquote() << "Input output Data By ID" << "The Data ID " << identifier << "The iocpara = " << parameter;
    switch (identifier) {
    case 0x2021:
        controlPlc(data);
        return;
    case 0x2086:
        if (data.size() < 2) {
            qWarning().noquote() << "[UDS]: UDS_DATID_HMI_ONBOARDING_DONE failed with response" << 19;
            answer(NRC_INVALID_FORMAT);
        } else if (parameter != kShortTermAdjustment) {
            qWarning().noquote() << "[UDS]: UDS_DATID_HMI_ONBOARDING_DONE subFunction not supported";
            answer(NRC_SUBFUNCTION_NOT_SUPPORTED);
        } else if (byte(1) > 1) {
            qWarning().noquote() << "[UDS]: UDS_DATID_HMI_ONBOARDING_DONE conditions not correct";
            answer(NRC_CONDITIONS_NOT_CORRECT);
        } else {
            // 0 reports onboarding done: the station is no longer onboarding.
            if (m_sources)
                m_sources->setOnboarding(byte(1) == 0);
            answer(NRC_POSITIVE);
        }
        return;
    case 0x2090: {
        bool flag = false;
        // The lines carry the EEPROM's value and the bit as numbers, as service tools read them.
        if (parameter == kReturnControlToEcu) {
            const unsigned stored = m_sources ? m_sources->hlcGlobalEnabled() : 0;
            flag = stored != 0;
            qInfo().noquote() << "ICAN_TP_IOC_ID_IND: UDS_DATID_HLC_REQUEST return to EEP_MAN_SYS_HLC_GLOBAL_ENABLED"
                              << stored;
        } else if (parameter == kShortTermAdjustment && data.size() >= 2) {
            const int bit = byte(1) & 1;
            flag = bit != 0;
            qInfo().noquote() << "ICAN_TP_IOC_ID_IND: UDS_DATID_HLC_REQUEST" << bit;
        } else if (parameter == kShortTermAdjustment) {
            tooShort("2090", data.size());
            answer(NRC_INVALID_FORMAT);
            return;
        } else {
            qWarning().noquote() << "[UDS]: UDS_DATID_HLC_REQUEST out of range failure";
            answer(NRC_OUT_OF_RANGE);
            return;
        }
        if (m_sources)
            m_sources->changeHlcGlobalFlag(flag);
        answer(NRC_POSITIVE);
        return;
    }
    case 0x2FF0:
        if (parameter == kShortTermAdjustment && data.size() >= 2) {
            m_testMessageLength = uint16_t(byte(1) + 256 * byte(2));
            qInfo().noquote() << "ICAN_TP_IOC_ID_IND: UDS_DATID_A7_TEST m_testIsoTpMsgLength" << m_testMessageLength;
            answer(NRC_POSITIVE);
        } else {
            qWarning().noquote() << "ICAN_TP_IOC_ID_IND: UDS_DATID_A7_TEST not enough data received" << data.size();
            answer(NRC_INVALID_FORMAT);
        }
        return;
    default:
        answer(NRC_POSITIVE);
        return;
    }
}

void cUdsCore::controlPlc(const QByteArray& data)
{
    if (data.size() < 2 || uint8_t(data.at(0)) != kShortTermAdjustment) {
        tooShort("2021", data.size());
        answer(NRC_INVALID_FORMAT);
        return;
    }
    const int state = uint8_t(data.at(1));
    switch (state) {
    case 1: {
        const bool start = data.size() > 2 && data.at(2) != 0;
        if (!m_sources || !m_sources->plcControlSeccService(start)) {
            qWarning().noquote() << "[UDS]: UDS_DATID_SIM_PLC_V " << (start ? "start" : "stop")
                                 << "operation is not completed";
            answer(NRC_NO_RESPONSE_FROM_SUBNET);
            return;
        }
        answer(NRC_POSITIVE);
        return;
    }
    case 2:
        if (!m_sources || !m_sources->plcCallEvse()) {
            qWarning().noquote() << "[PLC]: ICAN_TP_IOC_ID_IND: UDS_DATID_SIM_PLC_V false == m_plcV.callEvse()";
            answer(NRC_NO_RESPONSE_FROM_SUBNET);
            return;
        }
        qInfo().noquote() << "[PLC]: ICAN_TP_IOC_ID_IND: UDS_DATID_SIM_PLC_V - setup evse done ";
        answer(NRC_POSITIVE);
        return;
    case 3:
        if (!m_sources || !m_sources->plcStopEvse()) {
            qWarning().noquote() << "[PLC]: ICAN_TP_IOC_ID_IND: UDS_DATID_SIM_PLC_V - stop evse";
            answer(NRC_NO_RESPONSE_FROM_SUBNET);
            return;
        }
        qInfo().noquote() << "[PLC]: ICAN_TP_IOC_ID_IND: UDS_DATID_SIM_PLC_V - kill evse done ";
        answer(NRC_POSITIVE);
        return;
    default:
        qWarning().noquote() << "[PLC]: ICAN_TP_IOC_ID_IND: UDS_DATID_SIM_PLC_V unallowed value" << state;
        answer(NRC_OUT_OF_RANGE);
        return;
    }
}

void cUdsCore::routine(const QByteArray& request)
{
    const uint8_t subfunction = request.size() > 1 ? uint8_t(request.at(1)) : 0;
    m_routineSubfunction = subfunction;
    m_routineIdentifier = request.size() >= 4 ? uint16_t(uint8_t(request.at(2)) * 256 + uint8_t(request.at(3))) : 0;
    qInfo().noquote() << "[UDS]: DataAsString = "
                      << QStringLiteral("%1 , %2 , %3")
                             .arg(request.isEmpty() ? 0 : int(uint8_t(request.at(0))), 0, 16)
                             .arg(subfunction, 0, 16)
                             .arg(m_routineIdentifier, 0, 16);
    if (request.size() < 4 || subfunction == 0) {
        qWarning().noquote() << "[UDS]: ICAN_ISOTP_ID_IND: Could not deserialize";
        answer(NRC_INVALID_FORMAT);
        return;
    }
    switch (subfunction) {
    case 1:
        startRoutine(m_routineIdentifier);
        break;
    case 2:
        stopRoutine(m_routineIdentifier);
        break;
    case 3:
        routineResults(m_routineIdentifier);
        break;
    default:
        answer(NRC_POSITIVE);
        break;
    }
}

int cUdsCore::modemRevision()
{
    const QJsonObject ident =
        QJsonDocument::fromJson(m_sources ? m_sources->komIdentHw().toUtf8() : QByteArray()).object();
    return ident.value(QStringLiteral("HwRvkMajor")).toInt() * 256 + ident.value(QStringLiteral("HwRvkMinor")).toInt();
}

bool cUdsCore::lteStatusGood(const QString& status) const
{
    return status == QLatin1String("connected") || status == QLatin1String("registered") ||
           status == QLatin1String("notConnected");
}

void cUdsCore::startRoutine(uint16_t routine)
{
    if ((m_routineInfo & 0x0F) == kRunning) {
        answer(NRC_POSITIVE);
        return;
    }
    const auto running = [this] { m_routineInfo = uint8_t((m_routineInfo & 0xF0) | kRunning); };
    uint8_t nrc = NRC_POSITIVE;
    switch (routine) {
    case 0x2100:
        qInfo().noquote() << "[UDS]: start UDS_DATID_WLAN_TEST ";
        running();
        if (m_sources) {
            m_sources->isConnectionManagerRegistered();
            m_wifiWasEnabled = m_sources->isWifiClientEnabled();
            if (!m_wifiWasEnabled)
                m_sources->enableWifiClient();
            m_sources->wifiClientScan();
        }
        break;
    case 0x2101: {
        qInfo().noquote() << "[UDS]: UDS_DATID_LTE_TEST Start";
        running();
        if (m_sources)
            m_sources->isConnectionManagerRegistered();
        const int revision = modemRevision();
        qInfo().noquote() << "Modem RVK is" << revision;
        const QString status = m_sources ? m_sources->modemStatus() : QStringLiteral("error");
        if (revision == 0 || revision == 255 || status == QLatin1String("error")) {
            qWarning().noquote() << "LTE Test cannot start due to conditions not met";
            nrc = NRC_CONDITIONS_NOT_CORRECT;
        } else if (lteStatusGood(status) || status == QLatin1String("fallbackTo2G")) {
            qInfo().noquote() << "LTE Test started successfully" << "modemStatus is : " << status;
        } else {
            qWarning().noquote() << "LTE Test cannot start due to unhandled modem status";
            nrc = NRC_CONDITIONS_NOT_CORRECT;
        }
        break;
    }
    case 0x2102:
        qInfo().noquote() << "[UDS]: Ethernet start test ";
        running();
        break;
    case 0x2103:
        qInfo().noquote() << "[UDS]: start Factory reset ";
        running();
        if (!m_sources || !m_sources->performFactoryReset(2)) {
            qWarning().noquote() << "[UDS]: UDS_DATID_FACTORY_RESET failed with response" << 34;
            nrc = NRC_CONDITIONS_NOT_CORRECT;
        }
        break;
    default:
        qWarning().noquote() << "There is no ID_Matching";
        nrc = NRC_INVALID_FORMAT;
        break;
    }
    qInfo().noquote() << "[UDS]:m_RoutineInfo: " << m_routineInfo;
    answer(nrc);
}

void cUdsCore::restoreWifiClient()
{
    if (!m_sources)
        return;
    if (m_wifiWasEnabled)
        m_sources->enableWifiClient();
    else
        m_sources->disableWifiClient();
}

void cUdsCore::stopRoutine(uint16_t routine)
{
    if ((m_routineInfo & 0x0F) == kRunning) {
        const auto idle = [this] { m_routineInfo = uint8_t(m_routineInfo & 0xF0); };
        switch (routine) {
        case 0x2100:
            qInfo().noquote() << "[UDS]: UDS_DATID_WLAN_TEST__STOP";
            idle();
            restoreWifiClient();
            break;
        case 0x2101:
            qInfo().noquote() << "[UDS]: UDS_DATID_LTE_TEST Stop" << "LTE Test stopped";
            idle();
            break;
        case 0x2102:
            qInfo().noquote() << "[UDS]: Ethernet stop test ";
            idle();
            break;
        default:
            break;
        }
    }
    answer(NRC_POSITIVE);
}

void cUdsCore::routineResults(uint16_t routine)
{
    const int state = m_routineInfo & 0x0F;
    if (state > kRunning) {
        answer(NRC_POSITIVE);
        return;
    }
    m_routineInfo = uint8_t(state);
    if (routine < 0x2100 || routine > 0x2102) {
        answer(NRC_POSITIVE);
        return;
    }
    m_routineInfo |= kResultTaken;
    uint8_t result = 0xFF;
    if (routine == 0x2100) {
        if (m_sources && !m_sources->wifiClientScanResults().isEmpty())
            result = 0;
        restoreWifiClient();
    } else if (routine == 0x2101) {
        qInfo().noquote() << "[UDS]: UDS_DATID_LTE_TEST Result";
        const QString status = m_sources ? m_sources->modemStatus() : QString();
        qInfo().noquote() << "[UDS]: Modem State" << status;
        result = lteStatusGood(status) ? 0 : 0xFF;
        qInfo().noquote() << (result == 0 ? "LTE Test Result: Positive" : "LTE Test Result: Negative");
    } else {
        const bool connected = m_sources && m_sources->isEthernetCableConnected();
        if (m_sources)
            m_sources->keepEthernetConnected(connected);
        qInfo().noquote() << "mEthernetIsConnected state is" << connected;
        result = connected ? 0 : 0xFF;
        qInfo().noquote() << (connected ? "[UDS]: Ethernet cable is connected: " : "[UDS]: Ethernet cable is disconnected: ");
    }
    QByteArray data;
    data.append(char(m_routineInfo)).append(char(result));
    qInfo().noquote() << "[UDS]:m_RoutineInfo: " << m_routineInfo << "[UDS]:testresult: " << result
                      << "[UDS]:ldata = " << data.toHex();
    answer(NRC_POSITIVE, data);
}
