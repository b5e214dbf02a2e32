#include "states/readers/cBCBToggleDetect.h"

#include "states/readers/CpLevel.h"

#include "buslink/cBusLink.h"
#include "clients/coprocessor/iCanDbusInterface.h"
#include "core/limits/SeccUtils.h"
#include "core/readers/PeerServices.h"
#include "core/store/iDatabase.h"

#include <QDebug>
#include <QElapsedTimer>

#include <algorithm>

namespace {
qint64 monotonicMs()
{
    static const QElapsedTimer since = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return since.elapsed();
}
} // namespace

cBCBToggleDetect::cBCBToggleDetect(iDatabase& store, QObject* parent)
    : QObject(parent), m_store(store), m_clock(monotonicMs), m_sampling(new QTimer(this))
{
    connect(m_sampling, &QTimer::timeout, this, &cBCBToggleDetect::bcbDetectorWorker);
}

cBCBToggleDetect::~cBCBToggleDetect()
{
    m_busThread.quit();
    m_busThread.wait();
    delete m_busLink;
    delete m_ican;
}

void cBCBToggleDetect::initDBusInterface(const QDBusConnection& connection)
{
    if (m_ican || m_busLink)
        return;
    m_ican = createICanInterface(brannock::peers::coprocessorService, brannock::peers::icanPath, connection);
    m_busLink = new cBusLink(*m_ican);
    m_busLink->moveToThread(&m_busThread);
    m_busThread.start();
}

bool cBCBToggleDetect::isPeerAvailable() const
{
    return m_busLink && m_busLink->isServiceAvailable();
}

double cBCBToggleDetect::readCpLevel()
{
    if (!isPeerAvailable())
        return 0.0;
    QVariant value;
    const QDBusError error = m_busLink->getProperty("propjIcanCP", value);
    if (error.type() != QDBusError::NoError || !value.canConvert<QString>()) {
        qWarning().noquote() << "[cBCBToggleDetect] could not get CP Signal data from DBus";
        return 0.0;
    }
    double level = 0.0;
    switch (cplevel::parseHighLevel(value.toString().toUtf8(), level)) {
    case cplevel::Parse::Ok:
        return level;
    case cplevel::Parse::NotJsonObject:
        qWarning().noquote() << "[cBCBToggleDetect] could not get CP Signal from JSON";
        return 0.0;
    case cplevel::Parse::NotValid:
        break;
    }
    qWarning().noquote() << "[cBCBToggleDetect] not a valid object";
    return 0.0;
}

int cBCBToggleDetect::classifyCpLevel(double level)
{
    if (level > 8.0 && level < 10.0)
        return kStateB;
    if (level > 5.0 && level < 7.0)
        return kStateC;
    return kStateUnknown;
}

int cBCBToggleDetect::votedCpState() const
{
    if (std::count(m_samples.begin(), m_samples.end(), kStateB) >= kVoteThreshold)
        return kStateB;
    if (std::count(m_samples.begin(), m_samples.end(), kStateC) >= kVoteThreshold)
        return kStateC;
    return kStateUnknown;
}

void cBCBToggleDetect::bcbDetectorWorker()
{
    m_samples[std::size_t(m_sampleIndex)] = classifyCpLevel(readCpLevel());
    m_sampleIndex = (m_sampleIndex + 1) % int(m_samples.size());

    const int voted = votedCpState();
    if (voted == m_stableState)
        return;
    if (m_stableState == kStateB && voted == kStateC) {
        m_toggleStart = m_clock();
        m_toggleValid = true;
        qInfo().noquote() << "[cBCBToggleDetect] Detected B->C transition";
    } else if (m_stableState == kStateC && voted == kStateB) {
        qInfo().noquote() << "[cBCBToggleDetect] Detected C->B transition";
        if (m_toggleValid) {
            const qint64 elapsed = m_clock() - m_toggleStart;
            m_toggleValid = false;
            if (elapsed >= kMinToggleMs && elapsed <= kMaxToggleMs) {
                m_store.notifyBcbToggleDetected();
                qInfo().noquote() << "[cBCBToggleDetect] Found BCB toggle";
            }
        }
    } else {
        m_toggleValid = false;
        qInfo().noquote() << "[cBCBToggleDetect] Detected transition (other than B->C or C->B)";
    }
    m_stableState = voted;
}

void cBCBToggleDetect::startBCBToggleDetection()
{
    qInfo().noquote() << "[cBCBToggleDetect] Start BCB Toggle Detection";
    m_stableState = kStateUnknown;
    m_sampling->start(kSamplingPeriodMs);
}

void cBCBToggleDetect::stopBCBToggleDetection()
{
    qInfo().noquote() << "[cBCBToggleDetect] Stop BCB Toggle Detection";
    m_sampling->stop();
}
