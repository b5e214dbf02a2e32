// Settings that pass through the iCAN application: EEPROM items read and written on the iCAN
// interface (the co-processor keeps them; its read-back updates the EEPROM controller's
// map), the co-processor's CAN communication mode and the SECC leaf certificate's subject,
// kept in persistency.

#include "ican/ciCanApplication.h"

#include "core/cSequenceNumber.h"
#include "frames/M4Payloads.h"
#include "frames/MessageTypes.h"

#include "vaultclient/iVaultClient.h"

#include <QDebug>

namespace {

const QString kLeafCountryKey = QStringLiteral("SeccLeafSubjectCountry");
const QString kLeafOrganizationKey = QStringLiteral("SeccLeafSubjectOrganization");

constexpr int kHostNameChars = 26;

} // namespace

CTTYMessage ciCanApplication::eepromRequest(int type, int item, const QByteArray& data) const
{
    QByteArray payload;
    if (type == MEM_WRITE_REQ) {
        cMemWriteReq request;
        request.init(item, data);
        payload = request.toByteArray();
    } else {
        cMemReadReq request;
        request.init(item);
        payload = request.toByteArray();
    }
    return CTTYMessage(type, M4_SOURCE_A7, M4_DST_EEPROM, cSequenceNumber::next(), payload, 0);
}

int ciCanApplication::writeEepromItem(int item, const QByteArray& data)
{
    const CTTYMessage request = eepromRequest(MEM_WRITE_REQ, item, data);
    Q_EMIT sendM4Message(request);
    return request.seqNr;
}

// ---- raw item access ----

QString ciCanApplication::methReadEEPData(int eepAddr)
{
    if (!isMemItemInRange(eepAddr) || !m_eeprom)
        return QString();
    return m_eeprom->getMemMapValue(MEM_SIG_TYP(eepAddr)).text;
}

void ciCanApplication::methRequestReadEEPData(int eepAddr)
{
    if (isMemItemInRange(eepAddr))
        Q_EMIT sendM4Message(eepromRequest(MEM_READ_REQ, eepAddr));
}

void ciCanApplication::methWriteEEPData(int eepAddr, const QString& data)
{
    if (!isMemItemInRange(eepAddr)) {
        qInfo() << "[ciCanApplication] EEP Address out of bounds" << eepAddr;
        return;
    }
    const QByteArray bytes = data.toUtf8();
    if (!cMemWriteReq::fits(bytes)) {
        const QString refusal = cMemWriteReq::tooLong(eepAddr, bytes.size());
        qWarning().noquote() << "[ciCanApplication]" << refusal;
        if (calledFromDBus())
            sendErrorReply(QDBusError::InvalidArgs, refusal);
        return;
    }
    writeEepromItem(eepAddr, bytes);
}

uint ciCanApplication::methVerifyPuk(const QString& puk)
{
    // The controller compares without logging either value.
    return m_eeprom ? m_eeprom->methVerifyPuk(puk) : 1;
}

// ---- writable items ----

int ciCanApplication::writeHlcFlag(int item, uint value)
{
    const QByteArray byte(1, char(quint8(value)));
    const char* name = item == EEP_MAN_SYS_HLC_GLOBAL_ENABLED ? "Writing EEP_MAN_SYS_HLC_GLOBAL_ENABLED "
                                                                : "Writing EEP_MAN_SYS_HLC_PNC_TLS ";
    qWarning().noquote() << QLatin1String(name) + QString::fromLatin1(byte.toHex());
    return writeEepromItem(item, byte);
}

void ciCanApplication::setPropEepHlcGlobalEnabled(uint value)
{
    writeHlcFlag(EEP_MAN_SYS_HLC_GLOBAL_ENABLED, value);
}

void ciCanApplication::setPropEepHlcPncTls(uint value)
{
    writeHlcFlag(EEP_MAN_SYS_HLC_PNC_TLS, value);
}

int ciCanApplication::writeHostName(const QString& value)
{
    const QByteArray bytes = value.left(kHostNameChars).toUtf8() + '\n';
    qWarning().noquote() << QLatin1String("Writing EEP_DEV_SYS_HOST_NAME ") + QString::fromUtf8(bytes);
    return writeEepromItem(EEP_DEV_SYS_HOST_NAME, bytes);
}

void ciCanApplication::setPropEepSysHostName(const QString& value)
{
    writeHostName(value);
}

uint ciCanApplication::propM4CanCommunication() const
{
    const uint mode = m4CanCommunication();
    qInfo() << "[M4ICAN] propM4CanCommunication" << mode;
    return mode;
}

void ciCanApplication::setPropM4CanCommunication(uint value)
{
    if (value != 1 && value != 2) {
        qWarning() << "Invalid value of M4CanCommunication.";
        return;
    }
    qInfo() << "Value of M4CanCommunication is valid and is changed to: " << value;
    // The stored mode follows when the co-processor reports the item again.
    writeEepromItem(EEP_MAN_SYS_M4_CAN, QByteArray::number(value));
}

// ---- SECC leaf subject ----

QString ciCanApplication::propSeccLeafSubjectCountry() const
{
    return m_leafCountry;
}

QString ciCanApplication::propSeccLeafSubjectOrganization() const
{
    return m_leafOrganization;
}

void ciCanApplication::storeLeafSubject(const QString& key, const QString& value)
{
    qInfo().noquote() << "[ciCanApplication] Storing new" << key << "value :" << value << " to Persistency";
    // Not kept over a factory reset; a failed store shows at the next start.
    if (m_persistency)
        m_persistency->storeValue(key, value, true, true, PersClient::SurviveFlagCleared);
}

void ciCanApplication::setPropSeccLeafSubjectCountry(const QString& value)
{
    m_leafCountry = value;
    storeLeafSubject(kLeafCountryKey, value);
}

void ciCanApplication::setPropSeccLeafSubjectOrganization(const QString& value)
{
    m_leafOrganization = value;
    storeLeafSubject(kLeafOrganizationKey, value);
}

void ciCanApplication::onPersistencyInitialized()
{
    QString organization;
    QString country;
    if (m_persistency) {
        m_persistency->read(kLeafOrganizationKey, organization, QString());
        m_persistency->read(kLeafCountryKey, country, QString());
    }
    m_leafOrganization = organization;
    m_leafCountry = country;
    m_leafRead = true;
    announceLeafSubject();
}

void ciCanApplication::onInterfaceRegistered()
{
    if (m_leafRead)
        announceLeafSubject();
}

void ciCanApplication::announceLeafSubject()
{
    qInfo().noquote() << "[ciCanApplication] Notify Change on SeccLeafSubjectOrganization with Value :"
                      << m_leafOrganization;
    Q_EMIT sigSeccLeafSubjectOrganizationChanged(m_leafOrganization);
    qInfo().noquote() << "[ciCanApplication] Notify Change on SeccLeafSubjectCountry with Value :" << m_leafCountry;
    Q_EMIT sigSeccLeafSubjectCountryChanged(m_leafCountry);
}
