#include "ican/uds/ciCanUdsApplication.h"

#include "core/cM4EEPROMController.h"
#include "core/cSequenceNumber.h"
#include "frames/MessageTypes.h"
#include "uds/cICanDiagnostic.h"
#include "uds/cChangePassword.h"
#include "uds/cSocketCan.h"

#include "station/runtime.h"
#include "libCommon/CForkedProcess.h"

#include <QDebug>
#include <QFile>
#include <QProcess>

ciCanUdsApplication::ciCanUdsApplication(cM4EEPROMController* eeprom, QObject* parent, int pendingMs)
    : QObject(parent), m_core(*this, pendingMs), m_eeprom(eeprom), m_pendingTimer(new QTimer(this))
{
    CTTYMessage::registerMetaType();
    m_core.setSources(this);
    connect(m_pendingTimer, &QTimer::timeout, this, &ciCanUdsApplication::onPendingResponseTimeout);
}

void ciCanUdsApplication::setSocket(cSocketCan* socket)
{
    if (m_socket)
        disconnect(this, &ciCanUdsApplication::sigWriteToCan, m_socket, nullptr);
    m_socket = socket;
    if (socket)
        connect(this, &ciCanUdsApplication::sigWriteToCan, socket, &cSocketCan::writeBytes, Qt::QueuedConnection);
}

void ciCanUdsApplication::setDiagnostic(cICanDiagnostic* diagnostic)
{
    m_diagnostic = diagnostic;
    if (!diagnostic)
        return;
    connect(diagnostic, &cICanDiagnostic::csrChanged, this, &ciCanUdsApplication::onCsrChanged,
            Qt::QueuedConnection);
    connect(diagnostic, &cICanDiagnostic::sigStoreCertificateConf, this,
            &ciCanUdsApplication::onStoreCertificateConf, Qt::QueuedConnection);
}

void ciCanUdsApplication::iCanUdsApplication(uint8_t service, uint16_t identifier, uint8_t kind, QByteArray data,
                                             int item)
{
    QMutexLocker lock(&m_mutex);
    m_core.iCanUdsApplication(service, identifier, kind, data, item);
}

bool ciCanUdsApplication::isReady() const
{
    QMutexLocker lock(&m_mutex);
    return m_core.isReady();
}

void ciCanUdsApplication::onMemReadConf(int item)
{
    QMutexLocker lock(&m_mutex);
    m_core.onMemReadConf(item);
}

void ciCanUdsApplication::onMemWriteConf()
{
    QMutexLocker lock(&m_mutex);
    m_core.onMemWriteConf();
}

void ciCanUdsApplication::onLedConfirmation(CTTYMessage message)
{
    QMutexLocker lock(&m_mutex);
    m_core.onLedConfirmation(message.msgType, message.payload);
}

void ciCanUdsApplication::onPendingResponseTimeout()
{
    QMutexLocker lock(&m_mutex);
    m_core.onPendingExpiry();
}

void ciCanUdsApplication::stopPendingResponseTimer()
{
    QMutexLocker lock(&m_mutex);
    m_core.stopPendingResponseTimer();
}

void ciCanUdsApplication::onCsrChanged()
{
    QMutexLocker lock(&m_mutex);
    m_core.onCsrChanged();
}

void ciCanUdsApplication::onStoreCertificateConf(bool result)
{
    QMutexLocker lock(&m_mutex);
    m_core.onStoreCertificateConf(result);
}

void ciCanUdsApplication::writeAnswer(const QByteArray& bytes)
{
    if (m_socket && m_socket->isOpen())
        Q_EMIT sigWriteToCan(bytes);
    else
        qInfo().noquote() << "can isn't intialized";
}

void ciCanUdsApplication::sendToM4(int type, int destination, const QByteArray& payload)
{
    Q_EMIT sendM4Message(CTTYMessage(type, M4_SOURCE_A7, destination, cSequenceNumber::next(), payload));
}

void ciCanUdsApplication::startPendingTimer(int ms)
{
    // Requests enter on "CanUdsThread"; the timer is started where it lives.
    QMetaObject::invokeMethod(m_pendingTimer, [timer = m_pendingTimer, ms] { timer->start(ms); });
}

void ciCanUdsApplication::stopPendingTimer()
{
    QMetaObject::invokeMethod(m_pendingTimer, [timer = m_pendingTimer] { timer->stop(); });
}

QByteArray ciCanUdsApplication::memMapValue(int item)
{
    return m_eeprom ? m_eeprom->getMemMapValue(MEM_SIG_TYP(item)).data : QByteArray();
}

bool ciCanUdsApplication::csrConfigExists()
{
    return QFile::exists(station::qpath(QLatin1String(kCsrConfigPath)));
}

QString ciCanUdsApplication::csrName()
{
    return m_eeprom ? m_eeprom->propEepSysKoramIdentification() : QString();
}

bool ciCanUdsApplication::isPkiReady()
{
    return m_diagnostic && m_diagnostic->isPkiReady();
}

void ciCanUdsApplication::requestCsr(const QString& name, const QString& type)
{
    if (m_diagnostic)
        m_diagnostic->requestCsr(name, type);
}

QString ciCanUdsApplication::csr()
{
    return m_diagnostic ? m_diagnostic->csr() : QString();
}

void ciCanUdsApplication::isConnectionManagerRegistered()
{
    // The link is rebuilt on the data source's own thread.
    if (m_diagnostic)
        QMetaObject::invokeMethod(m_diagnostic.data(), "isConnectionManagerRegistered", Qt::QueuedConnection);
}

bool ciCanUdsApplication::isWifiClientEnabled()
{
    return m_diagnostic && m_diagnostic->isWifiClientEnabled();
}

void ciCanUdsApplication::enableWifiClient()
{
    if (m_diagnostic)
        m_diagnostic->enableWifiClient();
}

void ciCanUdsApplication::disableWifiClient()
{
    if (m_diagnostic)
        m_diagnostic->disableWifiClient();
}

void ciCanUdsApplication::wifiClientScan()
{
    if (m_diagnostic)
        m_diagnostic->wifiClientScan();
}

QString ciCanUdsApplication::wifiClientScanResults()
{
    return m_diagnostic ? m_diagnostic->getWifiClientScanResults() : QString();
}

QString ciCanUdsApplication::modemStatus()
{
    return m_diagnostic ? m_diagnostic->modemStatus() : QStringLiteral("error");
}

QString ciCanUdsApplication::komIdentHw()
{
    return m_eeprom ? m_eeprom->propjIcanKomIdentHW() : QString();
}

bool ciCanUdsApplication::isEthernetCableConnected()
{
    return m_diagnostic && m_diagnostic->isEthernetCableConnected();
}

void ciCanUdsApplication::keepEthernetConnected(bool connected)
{
    Q_EMIT sigEthernetCableState(connected);
}

bool ciCanUdsApplication::performFactoryReset(unsigned method)
{
    return m_diagnostic && m_diagnostic->tarrowPerformFactoryReset(method);
}

bool ciCanUdsApplication::setOnboarding(bool flag)
{
    return m_diagnostic && m_diagnostic->setOnboarding(flag);
}

unsigned ciCanUdsApplication::hlcGlobalEnabled()
{
    return m_eeprom ? m_eeprom->propEepHlcGlobalEnabled() : 0;
}

void ciCanUdsApplication::changeHlcGlobalFlag(bool hlcGlobal)
{
    Q_EMIT sigUdsChangeHlcGlobalFlagRequest(hlcGlobal);
}

void ciCanUdsApplication::storeCertificate(const QString& type, const QString& pem)
{
    // A store takes seconds: it runs on the data source's thread and confirms when done.
    if (!m_diagnostic) {
        QMetaObject::invokeMethod(this, [this] { onStoreCertificateConf(false); }, Qt::QueuedConnection);
        return;
    }
    cICanDiagnostic* diagnostic = m_diagnostic.data();
    QMetaObject::invokeMethod(
        diagnostic, [diagnostic, type, pem] { diagnostic->storeCertificate(type, pem, true); }, Qt::QueuedConnection);
}

QString ciCanUdsApplication::brandName(unsigned brand)
{
    return m_diagnostic ? m_diagnostic->pwrGetBrandName(brand) : QStringLiteral("BrandNotExist");
}

bool ciCanUdsApplication::setDeviceBrand(unsigned brand)
{
    return m_diagnostic && m_diagnostic->pwrSetDeviceBrand(brand);
}

bool ciCanUdsApplication::storeDefaultRootCertificate(const QString& name)
{
    return m_diagnostic && m_diagnostic->storeDefaultRootCertificate(name);
}

uint8_t ciCanUdsApplication::updateWebPassword(const QString& user, const QString& password)
{
    return m_diagnostic ? m_diagnostic->UpdateWebPass(user, password) : 1;
}

uint8_t ciCanUdsApplication::checkWebPassword(const QString& user, const QString& password)
{
    return m_diagnostic ? m_diagnostic->WebConfig(user, password) : 1;
}

uint8_t ciCanUdsApplication::setMaxCurrent(unsigned ampere)
{
    return m_diagnostic ? m_diagnostic->setMaxCurrent(ampere) : uint8_t(cUdsCore::NRC_NO_RESPONSE_FROM_SUBNET);
}

bool ciCanUdsApplication::writeNfcTag(const QString& data)
{
    return m_diagnostic && m_diagnostic->writeNfcTag(data);
}

bool ciCanUdsApplication::writeLineFile(const QString& path, const QByteArray& data, QString* error)
{
    QFile file(station::qpath(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = file.errorString();
        return false;
    }
    file.write(data + "\r\n");
    return true;
}

uint8_t ciCanUdsApplication::passwordPolicy(const QByteArray& password)
{
    return cChangePassword::checkPasswordPolicy(password);
}

uint8_t ciCanUdsApplication::systemPassword(const QString& user, const QByteArray& password, bool check)
{
    cChangePassword change(user, password, quint16(password.size()));
    return check ? change.checkSystemPassword() : change.setSystemPassword();
}

QString ciCanUdsApplication::leafCertificate(const QString& type)
{
    return m_diagnostic ? m_diagnostic->readLeafCertificate(type) : QString();
}

QString ciCanUdsApplication::rootCertificate(const QString& type)
{
    return m_diagnostic ? m_diagnostic->readRootCertificate(type) : QString();
}

unsigned ciCanUdsApplication::currentBrand()
{
    return m_diagnostic ? m_diagnostic->onGetCurrentDeviceBrand() : 255;
}

int ciCanUdsApplication::readFile(const QString& path, QByteArray* content)
{
    QFile file(station::qpath(path));
    if (!file.exists())
        return 1;
    if (!file.open(QIODevice::ReadOnly))
        return 2;
    *content = file.readAll();
    return 0;
}

double ciCanUdsApplication::ambientLux()
{
    return m_diagnostic ? m_diagnostic->ambientLightLevelDetails() : -1;
}

QByteArray ciCanUdsApplication::macAddress(const QString& interface)
{
    if (!m_diagnostic)
        return {};
    if (interface == QLatin1String("wlan0"))
        return m_diagnostic->getWlan0MacAddress();
    if (interface == QLatin1String("eth0"))
        return m_diagnostic->getEth0MacAddress();
    if (interface == QLatin1String("eth1"))
        return m_diagnostic->getEth1MacAddress();
    if (interface == QLatin1String("usb0"))
        return m_diagnostic->getUsb0MacAddress();
    return m_diagnostic->getWlan1MacAddress();
}

int ciCanUdsApplication::isSeccInitialized()
{
    return m_diagnostic ? m_diagnostic->isSeccInitialized() : 0;
}

bool ciCanUdsApplication::isOnboarding()
{
    return m_diagnostic && m_diagnostic->isOnboarding();
}

bool ciCanUdsApplication::hmiCurrentLimit(int* limit)
{
    return m_diagnostic && m_diagnostic->getHmiCurrentLimit(*limit);
}

void ciCanUdsApplication::triggerBuzzer()
{
    if (m_diagnostic)
        m_diagnostic->pwrTriggerBuzzer();
}

bool ciCanUdsApplication::isExtMeteringActive()
{
    return m_extMetering && m_extMetering();
}

double ciCanUdsApplication::meterEnergyKWh()
{
    return m_diagnostic ? m_diagnostic->getMeterEnergyImportedKWh() : -1;
}

QString ciCanUdsApplication::meterSerialNumber()
{
    return m_diagnostic ? m_diagnostic->getMeterSerialNumber() : QString();
}

QString ciCanUdsApplication::meterSoftwareVersion()
{
    return m_diagnostic ? m_diagnostic->getMeterSoftwareVersion() : QString();
}

bool ciCanUdsApplication::isModemEnabled()
{
    return m_diagnostic && m_diagnostic->isModemEnabled();
}

QString ciCanUdsApplication::modemImei()
{
    return m_diagnostic ? m_diagnostic->getModemImei() : QString();
}

QString ciCanUdsApplication::modemIccid()
{
    return m_diagnostic ? m_diagnostic->getModemIccid() : QString();
}

QString ciCanUdsApplication::modemImsi()
{
    return m_diagnostic ? m_diagnostic->getModemImsi() : QString();
}

QString ciCanUdsApplication::readNfcTag()
{
    return m_diagnostic ? m_diagnostic->readNfcTag() : QString();
}

QByteArray ciCanUdsApplication::ethernetCarrier()
{
    libCommon::CForkedProcess cat;
    cat.start(station::qpath(QStringLiteral("/bin/cat")), {station::qpath(QStringLiteral("/sys/class/net/eth0/carrier"))});
    cat.waitForFinished(cChangePassword::kWaitMs);
    const QByteArray output = cat.readAllStandardOutput();
    qInfo().noquote() << "ldata2 size = " << cat.readAllStandardOutput().size();
    if (cat.state() != QProcess::NotRunning) {
        cat.kill();
        cat.waitForFinished(1000);
    }
    return output;
}
