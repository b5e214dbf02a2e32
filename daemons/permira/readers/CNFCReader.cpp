#include "CNFCReader.h"

#include "ReaderTexts.h"

#include "clients/nfc/CNfcBuslinkInterface.h"

#include "QueuedUnique.h"
#include "clients/frame/BusCall.h"
#include "station/runtime.h"

#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace {
const QString kNfcService = QStringLiteral("de.velmorakro.nfc");
} // namespace

CNFCReader::CNFCReader(QObject* parent)
    : QObject(parent)
    , m_takenFile(station::qpath(QStringLiteral("/run/permira.card")))
{
    connect(this, &CNFCReader::sigInitialNFCStart, this, &CNFCReader::onNFCServiceStarted, kQueuedUnique);
}

CNFCReader::~CNFCReader()
{
    delete m_nfc;
    delete m_watcher;
}

void CNFCReader::startProcessing(QDBusConnection* connection)
{
    qInfo() << "[CNFCReader] Starting NFC processing - this may block";
    m_connection = connection;
    if (!m_connection)
        return;
    if (m_watcher) {
        qWarning() << "[CNFCReader] NFC DBus service watcher already initialized!";
    } else {
        m_watcher = new QDBusServiceWatcher();
        connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, &CNFCReader::onNFCServiceStarted, kQueuedUnique);
        connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, &CNFCReader::onNFCServiceStopped, kQueuedUnique);
    }
    m_watcher->setConnection(*m_connection);
    m_watcher->setWatchMode(QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration);
    m_watcher->addWatchedService(kNfcService);
    if (quorra::nameHasOwner(*m_connection, kNfcService).value_or(false)) {
        qInfo() << "[CNFCReader] NFC Dbus service available - start reading immediately";
        Q_EMIT sigInitialNFCStart();
    } else {
        qWarning().noquote() << "[CNFCReader] NFC DBus service not registered! InterfaceName:" << kNfcService;
    }
}

void CNFCReader::onNFCServiceStarted()
{
    qInfo() << "[CNFCReader] NFC service was started";
    if (!m_connection) {
        qCritical() << "[CNFCReader] DBus connection not initialized!";
        return;
    }
    if (m_nfc) {
        qWarning() << "[CNFCReader] NFC DBus client interface already initialized!";
        if (!m_nfc->isValid()) {
            qWarning() << "[CNFCReader] NFC DBus client interface is not valid - trying to reinitialize...";
            m_nfc->deleteLater();
            m_nfc = new CNfcBuslinkInterface(kNfcService, QStringLiteral("/"), *m_connection);
            if (!m_nfc->isValid())
                qCritical() << "[CNFCReader] NFC DBus client interface reinitialized but it is still not valid!";
        }
    } else {
        m_nfc = new CNfcBuslinkInterface(kNfcService, QStringLiteral("/"), *m_connection);
        if (!m_nfc->isValid())
            qCritical() << "[CNFCReader] Got service started from NFC module but NFC DBus client interface is not valid!";
    }
    connect(m_nfc, &CNfcBuslinkInterface::nfcTagInfoChanged, this, &CNFCReader::onNFCTagInfoChanged, Qt::UniqueConnection);
    // Subscribed first: a card shown from now on is heard, one shown before is read.
    readHeldTag();
}

void CNFCReader::readHeldTag()
{
    if (!m_nfc || !m_nfc->isValid())
        return;
    const std::optional<readertexts::HeldTag> held = readertexts::heldTag(m_nfc->nfcTagInfo());
    if (!held)
        return;
    const QString text = takenText(held->id, held->shownAt);
    if (text == lastTaken()) {
        qInfo().noquote() << "[CNFCReader] The card the reader holds was taken before:" << held->id;
        return;
    }
    qInfo().noquote() << "[CNFCReader] The reader holds a card not taken yet:" << held->id << "shown at"
                      << held->shownAt.toString(Qt::ISODate);
    taken(text);
    m_heldHandedOver = text;
    Q_EMIT sigNFCTagHeld(held->id, held->shownAt);
}

void CNFCReader::onNFCTagInfoChanged(const QString& NFCTagInfo)
{
    const QString id = readertexts::presentTagId(NFCTagInfo);
    QString text;
    if (const std::optional<readertexts::HeldTag> held = readertexts::heldTag(NFCTagInfo))
        text = takenText(held->id, held->shownAt);
    const bool handedOver = !text.isEmpty() && text == m_heldHandedOver;
    m_heldHandedOver.clear();
    if (id.isEmpty() || handedOver)
        return;
    if (!text.isEmpty())
        taken(text);
    Q_EMIT sigNFCTagInfoChanged(id);
}

QString CNFCReader::takenText(const QString& id, const QDateTime& shownAt)
{
    return id + QLatin1Char(' ') + shownAt.toUTC().toString(Qt::ISODate);
}

QString CNFCReader::lastTaken() const
{
    QFile file(m_takenFile);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll()).trimmed();
}

void CNFCReader::taken(const QString& text)
{
    // Written whole or not at all: a torn file would hand a taken card over again. Not synced:
    // it need only outlive the process, and a sync would hold up the card behind the disk.
    QDir().mkpath(QFileInfo(m_takenFile).absolutePath());
    const QString next = m_takenFile + QStringLiteral(".new");
    QFile file(next);
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text.toUtf8() + '\n') > 0
                         && file.flush();
    file.close();
    if (!written || std::rename(QFile::encodeName(next).constData(), QFile::encodeName(m_takenFile).constData()) != 0)
        qWarning().noquote() << "[CNFCReader] The card taken is not kept:" << m_takenFile << file.errorString();
}

void CNFCReader::onNFCServiceStopped()
{
    qCritical() << "[CNFCReader] NFC Service was stopped during runtime";
    if (m_nfc) {
        m_nfc->deleteLater();
        m_nfc = nullptr;
    }
}
