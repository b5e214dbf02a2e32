// Reads of the identifiers that are neither EEPROM items, LEDs nor signing requests: stored
// certificates, brand, version file, test data, light, MAC addresses, SECC and onboarding
// state, maximum current, buzzer and the energy meter; each answered at once.

#include "ican/uds/cUdsCore.h"

#include <QDebug>

#include <cmath>

namespace {

struct CertificateRead
{
    uint16_t identifier;
    const char* name;
    const char* type;
    bool root;
};

constexpr CertificateRead kCertificates[] = {
    {0x2058, "UDS_DATID_GET_BACKEND_CERT", "backend-", false},
    {0x2059, "UDS_DATID_GET_V2G_CERT", "v2g-", false},
    {0x205A, "UDS_DATID_GET_V2GPE_20_CERT", "v2g-pe-20-", false},
    {0x205B, "UDS_DATID_GET_OCPP_CERT", "ocpp-", false},
    {0x2658, "UDS_DATID_GET_BACKEND_ROOT_CA", "backend-", true},
    {0x2659, "UDS_DATID_GET_V2G_ROOT_CA", "v2g-", true},
    {0x265A, "UDS_DATID_GET_V2GPE_20_ROOT_CA", "v2g-pe-20-", true},
    {0x265B, "UDS_DATID_GET_OCPP_ROOT_CA", "ocpp-", true},
};

constexpr std::pair<uint16_t, const char*> kMacs[] = {
    {0x2040, "wlan0"}, {0x2041, "eth0"}, {0x2042, "eth1"}, {0x2043, "usb0"}, {0x2044, "wlan1"},
};

QByteArray bigEndian32(quint32 value)
{
    QByteArray out;
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char((value >> shift) & 0xFF));
    return out;
}

} // namespace

void cUdsCore::readIdentifier(uint16_t identifier)
{
    if (!m_sources) {
        qWarning().noquote() << "Invalid type - 1";
        answer(NRC_INVALID_FORMAT);
        return;
    }
    for (const CertificateRead& c : kCertificates) {
        if (c.identifier != identifier)
            continue;
        const QString pem = c.root ? m_sources->rootCertificate(QLatin1String(c.type))
                                   : m_sources->leafCertificate(QLatin1String(c.type));
        if (pem.isEmpty()) {
            qWarning().noquote() << "[UDS]: " + QLatin1String(c.name) + " certificate doesn't exist";
            answer(NRC_CONDITIONS_NOT_CORRECT);
        } else {
            answer(NRC_POSITIVE, pem.toUtf8());
        }
        return;
    }
    for (const auto& [id, interface] : kMacs) {
        if (id == identifier) {
            answer(NRC_POSITIVE, m_sources->macAddress(QLatin1String(interface)));
            return;
        }
    }
    switch (identifier) {
    case 0x2021:
        answer(NRC_POSITIVE, QByteArray(1, m_sources->plcChargingReached() ? 1 : 0));
        return;
    case 0x2410:
    case 0x2411:
    case 0x2412:
    case 0x2413:
        readModem(identifier);
        return;
    case 0x2102: {
        const QByteArray carrier = m_sources->ethernetCarrier().trimmed();
        if (carrier == "1")
            qInfo().noquote() << "[UDS]: ICAN_TP_READ_ID_IND: UDS_DATID_ETH_TEST Cable connected";
        else if (carrier == "0")
            qInfo().noquote() << "[UDS]: ICAN_TP_READ_ID_IND: UDS_DATID_ETH_TEST Cable disconnected";
        answer(NRC_POSITIVE);
        return;
    }
    case 0x2500: {
        const QString tag = m_sources->readNfcTag();
        if (tag.isEmpty()) {
            qWarning().noquote() << "[UDS]: UDS_DATID_RFID_TEST failed with response" << 37;
            answer(NRC_NO_RESPONSE_FROM_SUBNET);
            return;
        }
        qInfo().noquote() << "get string data from tag" << tag;
        answer(NRC_POSITIVE, tag.toLocal8Bit());
        return;
    }
    case 0x2035: {
        const double lux = m_sources->ambientLux();
        // Halves round upward, negative values included.
        const qint32 scaled = qint32(std::floor(lux * 100.0 + 0.5));
        qInfo().noquote() << "UDS_DATID_AMBIENT_LIGHT_SENSOR : Lux Value is (" << lux << ") Scale to " << scaled;
        answer(NRC_POSITIVE, bigEndian32(quint32(scaled)));
        return;
    }
    case 0x2070: {
        qInfo().noquote() << "SYSTEM BRAND";
        const unsigned brand = m_sources->currentBrand();
        qInfo().noquote() << "After System Brand";
        qInfo().noquote() << "Brand ID Is " << brand;
        qInfo().noquote() << "Brand ID In ByteArray Is " << QByteArray(1, char(brand)).toHex();
        if (brand == 255) {
            qWarning().noquote() << "Cannot Find Brand ID";
            answer(NRC_CONDITIONS_NOT_CORRECT);
        } else {
            answer(NRC_POSITIVE, QByteArray(1, char(brand)));
        }
        return;
    }
    case 0x2071: {
        QByteArray content;
        const QString path = QStringLiteral("/Version.txt");
        const int state = m_sources->readFile(path, &content);
        if (state == 1) {
            qWarning().noquote() << "[UDS]: ICAN_TP_READ_ID_IND: UDS_DATID_SWVERSION file does not exists" << path;
            answer(NRC_CONDITIONS_NOT_CORRECT);
        } else if (state != 0) {
            qWarning().noquote() << "[UDS]: ICAN_TP_READ_ID_IND: UDS_DATID_SWVERSION file not openable";
            answer(NRC_SEQUENCE_ERROR);
        } else if (content.size() >= 4092) {
            qWarning().noquote() << "[UDS]: ICAN_TP_READ_ID_IND: UDS_DATID_SWVERSION file to big";
            answer(NRC_INVALID_FORMAT);
        } else {
            qInfo().noquote() << "SWVERSION data" << content;
            answer(NRC_POSITIVE, content);
        }
        return;
    }
    case 0x2072:
        answer(NRC_POSITIVE, QByteArray(1, char(m_sources->isSeccInitialized() == 1 ? 1 : 0)));
        return;
    case 0x2086:
        answer(NRC_POSITIVE, QByteArray(1, char(m_sources->isOnboarding() ? 0 : 1)));
        return;
    case 0x2091: {
        int limit = 0;
        if (!m_sources->hmiCurrentLimit(&limit)) {
            qWarning().noquote() << "UDS_DATID_SET_MAX_CURRENT: couldn't read propHMICurrentLimit";
            answer(NRC_NO_RESPONSE_FROM_SUBNET);
        } else {
            answer(NRC_POSITIVE, QByteArray(1, char(limit & 0xFF)));
        }
        return;
    }
    case 0x2100:
        qWarning().noquote() << "[UDS] : UDS_DATID_WLAN_TEST";
        answer(NRC_NO_RESPONSE_FROM_SUBNET);
        return;
    case 0x2300:
        qInfo().noquote() << "[UDS]: Make Buzzer Noise ";
        m_routineInfo = uint8_t((m_routineInfo & 0xF0) | 1);
        m_sources->triggerBuzzer();
        answer(NRC_POSITIVE, QByteArray(1, '\0'));
        return;
    case 0x2400:
    case 0x2401:
    case 0x2402: {
        const char* name = identifier == 0x2401 ? "[UDS]: UDS_DATID_EXT_METER_SERIAL_N failed with response "
                                                : "[UDS]: UDS_DATID_EXT_METER_SW_VERSION failed with response ";
        if (!m_sources->isExtMeteringActive()) {
            if (identifier == 0x2400)
                qWarning().noquote() << "Energy Meter State is Not Available";
            else
                qWarning().noquote() << name << 16;
            answer(NRC_GENERAL_REJECT);
            return;
        }
        if (identifier == 0x2400) {
            const double kWh = m_sources->meterEnergyKWh();
            if (kWh < 0) {
                qWarning().noquote() << "Energy Meter Power is out of the range";
                answer(NRC_CONDITIONS_NOT_CORRECT);
                return;
            }
            const quint32 wh = quint32(kWh * 1000.0);
            qInfo().noquote() << "To show the first 3 decimal places of  Energy meter by kWh (" << kWh << ") Scaled to "
                              << wh;
            answer(NRC_POSITIVE, bigEndian32(wh));
            return;
        }
        const QString text = identifier == 0x2401 ? m_sources->meterSerialNumber() : m_sources->meterSoftwareVersion();
        if (text.isEmpty()) {
            qWarning().noquote() << name << 19;
            answer(NRC_INVALID_FORMAT);
            return;
        }
        answer(NRC_POSITIVE, text.toUtf8() + QByteArray(1, '\0'));
        return;
    }
    case 0x2FF0: {
        const QString path = QStringLiteral("/tmp/tpWrIdInd%1_%2.txt").arg(QStringLiteral("2ff0")).arg(m_testMessageLength);
        QByteArray content;
        if (m_sources->readFile(path, &content) != 0) {
            qWarning().noquote() << "ICAN_TP_READ_ID_IND: UDS_DATID_A7_TEST file open failed" << path;
            answer(NRC_SECURITY_ACCESS_DENIED);
            return;
        }
        // The last line with its line end, read as text.
        content.replace("\r\n", "\n");
        const int end = content.endsWith('\n') ? content.size() - 1 : content.size();
        // A search from -1 would start at the end: a file of one empty line is that line.
        const int start = end == 0 ? 0 : content.lastIndexOf('\n', end - 1) + 1;
        answer(NRC_POSITIVE, content.mid(start));
        return;
    }
    default:
        qWarning().noquote() << "Invalid type - 1";
        answer(NRC_INVALID_FORMAT);
        return;
    }
}

void cUdsCore::readModem(uint16_t identifier)
{
    const int revision = modemRevision();
    if (identifier == 0x2410) {
        // Only boards with a modem fitted have these revisions.
        const bool fitted = revision == 1 || revision == 2 || revision == 4 || revision == 8;
        QString imei;
        if (fitted) {
            m_sources->isConnectionManagerRegistered();
            imei = m_sources->modemImei();
        }
        if (imei.isEmpty()) {
            qWarning().noquote() << "[UDS]: UDS_DATID_LTE_IMEI failed with response" << 16;
            answer(NRC_GENERAL_REJECT);
        } else {
            answer(NRC_POSITIVE, imei.toUtf8());
        }
        return;
    }
    if (identifier == 0x2412) {
        const QString status = m_sources->modemStatus();
        qInfo().noquote() << "[UDS]: ICAN_TP_READ_ID_IND: UDS_DATID_LTE_IMSI" << " | rvk " << revision
                          << " | mModemInitialStatus " << status;
        if (revision == 0 || !(lteStatusGood(status) || status == QLatin1String("fallbackTo2G"))) {
            qWarning().noquote() << "[UDS]: UDS_DATID_LTE_IMSI: NRC: " << 34;
            answer(NRC_CONDITIONS_NOT_CORRECT);
            return;
        }
        answer(NRC_POSITIVE, m_sources->modemImsi().toUtf8() + QByteArray(1, '\0'));
        return;
    }
    const bool uiccid = identifier == 0x2411;
    m_sources->isConnectionManagerRegistered();
    if (revision == 0 || !m_sources->isModemEnabled() || m_sources->modemStatus() == QLatin1String("noSimDetected")) {
        if (uiccid)
            qWarning().noquote() << "[UDS]: UDS_DATID_LTE_UICCID: NRC: " << 16;
        else
            qWarning().noquote() << "[UDS]: UDS_DATID_LTE_ICCID failed with response" << 16;
        answer(NRC_GENERAL_REJECT);
        return;
    }
    qInfo().noquote() << (uiccid ? "[UDS_DATID_LTE_UICCID]:Start getting the Requested informations"
                                 : "[UDS_DATID_LTE_ICCID]:Start getting the Requested informations");
    answer(NRC_POSITIVE, m_sources->modemIccid().toUtf8() + QByteArray(1, '\0'));
}
