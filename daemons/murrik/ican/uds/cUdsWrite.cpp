// Writes of the identifiers that are not EEPROM items: certificates answering a signing
// request, the brand, web passwords, the maximum current, an NFC tag and test data. Passwords
// are never logged.

#include "ican/uds/cUdsCore.h"

#include "ican/uds/UdsIdentifiers.h"

#include <QDebug>

namespace {

struct WebAccount
{
    uint16_t set;
    uint16_t check;
    const char* user;
    const char* suffix;
};

constexpr WebAccount kWebAccounts[] = {
    {0x2081, 0x2089, "admin", "ADMIN"},
    {0x2082, 0x208A, "user", "USER"},
    {0x2083, 0x208B, "technician", "TECHNICIAN"},
};

const char* const kRootStores[] = {"v2g", "ocpp", "backend", "v2gpub"};

} // namespace

void cUdsCore::storeCertificate(uint16_t identifier, const QByteArray& data)
{
    static const char* const names[] = {"BACKEND", "V2G", "", "OCPP"};
    if (m_storeState == 0) {
        if (m_sources)
            m_sources->storeCertificate(udsCsrType(identifier), QString::fromUtf8(data));
        qWarning().noquote() << QStringLiteral("[UDS]: UDS_DATID_CSR_%1 pending response")
                                    .arg(QLatin1String(names[identifier - 0x2050]));
        answer(NRC_RESPONSE_PENDING);
        return;
    }
    stopPendingResponseTimer();
    m_storeState = 0;
    if (m_storeResult) {
        qInfo().noquote() << "[CSR]: Store OCPP certificate success";
        answer(NRC_POSITIVE);
    } else {
        qWarning().noquote() << "[CSR]: Store OCPP certificate failed";
        answer(NRC_SEQUENCE_ERROR);
    }
}

void cUdsCore::writeOther(uint16_t identifier, const QByteArray& data)
{
    if (!udsCsrType(identifier).isEmpty()) {
        storeCertificate(identifier, data);
        return;
    }
    const QString text = QString::fromUtf8(data);
    for (const WebAccount& account : kWebAccounts) {
        if (identifier != account.set && identifier != account.check)
            continue;
        const bool set = identifier == account.set;
        const uint8_t result = !m_sources ? uint8_t(1)
                               : set      ? m_sources->updateWebPassword(QLatin1String(account.user), text)
                                          : m_sources->checkWebPassword(QLatin1String(account.user), text);
        if (result == 0) {
            answer(NRC_POSITIVE);
        } else {
            qWarning().noquote() << QStringLiteral("[UDS]: UDS_DATID_%1PWD_%2 failed with response")
                                        .arg(set ? QString() : QStringLiteral("CHECK_"), QLatin1String(account.suffix))
                                 << 19;
            answer(NRC_INVALID_FORMAT);
        }
        return;
    }
    switch (identifier) {
    case 0x2080:
    case 0x2084: {
        const bool root = identifier == 0x2080;
        qInfo().noquote() << (root ? "UDS_DATID_PWD_ROOT" : "UDS_DATID_PWD_TECH");
        const QString user = root ? QStringLiteral("root") : QStringLiteral("tech");
        if (!m_sources || m_sources->passwordPolicy(data) != 0) {
            if (root)
                qWarning().noquote() << "[UDS]: UDS_DATID_PWD_ROOT failed with response" << 19;
            else
                qWarning().noquote() << "[UDS]: UDS_DATID_PWD_TECH input password is invalid";
            answer(NRC_INVALID_FORMAT);
        } else if (m_sources->systemPassword(user, data, false) != 0) {
            if (root)
                qWarning().noquote() << "[UDS]: UDS_DATID_PWD_ROOT failed with response" << 19;
            else
                qWarning().noquote() << "[UDS]: UDS_DATID_PWD_TECH failed to update tech password";
            answer(NRC_INVALID_FORMAT);
        } else {
            answer(NRC_POSITIVE);
        }
        return;
    }
    case 0x2088:
    case 0x208C: {
        const bool root = identifier == 0x2088;
        qInfo().noquote() << (root ? "UDS_DATID_CHECK_PWD_ROOT" : "UDS_DATID_CHECK_PWD_TECH");
        if (root)
            qInfo().noquote() << "UDS_DATID_CHECK_PWD_ROOT length" << data.size();
        const uint8_t status =
            m_sources ? m_sources->systemPassword(root ? QStringLiteral("root") : QStringLiteral("tech"), data, true)
                      : uint8_t(0x11);
        qInfo().noquote() << "checkStatus" << status;
        if (status == 0) {
            answer(NRC_POSITIVE);
        } else {
            qWarning().noquote() << (root ? "[UDS]: UDS_DATID_CHECK_PWD_ROOT failed with response"
                                          : "[UDS]: UDS_DATID_CHECK_PWD_TECH failed with response")
                                 << 19;
            answer(NRC_INVALID_FORMAT);
        }
        return;
    }
    case 0x2070: {
        const unsigned brand = data.isEmpty() ? 0 : uint8_t(data.at(0));
        qInfo().noquote() << "Brand Id " << brand;
        if (!m_sources || m_sources->brandName(brand) == QLatin1String("BrandNotExist")) {
            qWarning().noquote() << "Brand Name Does not Exists";
            answer(NRC_CONDITIONS_NOT_CORRECT);
        } else if (!m_sources->setDeviceBrand(brand)) {
            qWarning().noquote() << "Brand Name couldn't Set";
            answer(NRC_CONDITIONS_NOT_CORRECT);
        } else {
            qInfo().noquote() << "Brand Name is Set";
            // Whatever the installations return: the brand is set.
            for (const char* store : kRootStores)
                m_sources->storeDefaultRootCertificate(QLatin1String(store));
            answer(NRC_POSITIVE);
        }
        return;
    }
    case 0x2091: {
        const uint8_t nrc = m_sources && !data.isEmpty() ? m_sources->setMaxCurrent(uint8_t(data.at(0)))
                                                         : uint8_t(NRC_NO_RESPONSE_FROM_SUBNET);
        if (nrc != 0)
            qWarning().noquote()
                << "UDS_DATID_SET_MAX_CURRENT: couldn't write propHMICurrentLimit or value is out of range";
        answer(nrc);
        return;
    }
    case 0x2500:
        qInfo().noquote() << "UDS_DATID_RFID_TEST" << data.toHex().toUpper();
        if (!data.isEmpty() && (!m_sources || !m_sources->writeNfcTag(text))) {
            qWarning().noquote() << "[UDS]: UDS_DATID_RFID_TEST failed with response" << 37;
            answer(NRC_NO_RESPONSE_FROM_SUBNET);
            return;
        }
        answer(NRC_POSITIVE);
        return;
    case 0x2021: {
        const QString path = QLatin1String(kPlcIniFile);
        qInfo().noquote() << "UDS_DATID_SIM_PLC_V all DATA received, now store the in file" << path;
        QString error;
        if (!m_sources || !m_sources->writeLineFile(path, data, &error)) {
            qWarning().noquote() << "[PLC]: Cannot open" << path << "(" << error << ")";
            answer(NRC_NO_RESPONSE_FROM_SUBNET);
            return;
        }
        if (!m_sources->plcIniFileExists()) {
            qWarning().noquote() << "[PLC]: file download failed " << path;
            answer(NRC_CONDITIONS_NOT_CORRECT);
            return;
        }
        answer(NRC_POSITIVE);
        return;
    }
    case 0x2FF0: {
        qInfo().noquote() << "UDS_DATID_A7_TEST all DATA received, now store the in file:";
        const QString path = QStringLiteral("/tmp/tpWrIdInd%1_%2.txt").arg(QStringLiteral("2ff0")).arg(data.size());
        QString error;
        if (!m_sources || !m_sources->writeLineFile(path, data, &error)) {
            qWarning().noquote() << "Cannot open" << path << "(" << error << ")";
            answer(NRC_SECURITY_ACCESS_DENIED);
            return;
        }
        answer(NRC_POSITIVE);
        return;
    }
    default:
        qWarning().noquote() << "Invalid type - 2";
        answer(NRC_INVALID_FORMAT);
        return;
    }
}
