#include "clients/branding/cBranding.h"

#include "station/runtime.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QMutex>
#include <QProcess>

namespace {
const QString kBrandingDir = QStringLiteral("/media/persistence/config/branding");
const QString kFeatureList = QStringLiteral("/media/persistence/config/branding/featurelist.json");
const QString kBrandsList = QStringLiteral("/etc/config/default/etc/config/brands.json");
const QString kBrandingScript = QStringLiteral("/usr/bin/branding.sh");
const QString kScriptDir = QStringLiteral("/usr/bin/");
const QString kBrandNotExist = QStringLiteral("BrandNotExist");

cBranding::eFeatures featureByName(const QString& name)
{
    const QMetaEnum features = QMetaEnum::fromType<cBranding::eFeatures>();
    const QByteArray key = name.toUtf8();
    for (int i = 0; i < features.keyCount(); ++i) {
        if (key == features.key(i))
            return cBranding::eFeatures(features.value(i));
    }
    return cBranding::__NO_FEATURE;
}
} // namespace

QPointer<cBranding> cBranding::_instance;

QPointer<cBranding> cBranding::instance()
{
    static QMutex creation;
    QMutexLocker lock(&creation);
    if (!_instance)
        _instance = new cBranding();
    return _instance;
}

cBranding::cBranding()
{
    initCurrentBrandName();
    initCurrentBrandFeatureList();
    initBrandsList();
}

cBranding::~cBranding() = default;

void cBranding::initCurrentBrandName()
{
    const QFileInfo dir(station::qpath(kBrandingDir));
    if (dir.exists() && dir.isDir()) {
        m_currentBrandName = QFileInfo(dir.canonicalFilePath()).fileName();
        qInfo() << Q_FUNC_INFO << "Current brand is" << m_currentBrandName;
    } else {
        m_currentBrandName = kBrandNotExist;
        qWarning() << Q_FUNC_INFO << "branding directory does not exist";
    }
}

void cBranding::initCurrentBrandFeatureList()
{
    QFile file(station::qpath(kFeatureList));
    if (!file.open(QIODevice::ReadOnly)) {
        qInfo() << Q_FUNC_INFO << " Could not open file: FeatureList";
        return;
    }
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    file.close();
    if (!document.isArray())
        return;
    const QJsonArray lines = document.array();
    for (const QJsonValue& line : lines) {
        const QJsonObject entry = line.toObject();
        _FeatureData data;
        data.enabled = entry.value(QStringLiteral("enabled")).toBool(false);
        data.value = entry.value(QStringLiteral("value")).toString();
        m_features.insert(featureByName(entry.value(QStringLiteral("feature")).toString()), data);
    }
}

void cBranding::initBrandsList()
{
    QFile file(station::qpath(kBrandsList));
    if (!file.open(QIODevice::ReadOnly)) {
        qInfo() << Q_FUNC_INFO << " Could not open file: BrandsListFile";
        return;
    }
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    file.close();
    if (!document.isArray())
        return;
    m_brandsList = document.array();
    qInfo() << Q_FUNC_INFO << "brands list size: " << m_brandsList.size();
    m_currentBrandId = quint32(getBrandIdByName(m_currentBrandName));
    m_currentBrandFullName = getBrandFullnameById(int(m_currentBrandId));
    qInfo() << Q_FUNC_INFO << "current brand Id: " << m_currentBrandId << " and Fullname: " << m_currentBrandFullName;
}

bool cBranding::checkFeature(eFeatures feature)
{
    return m_features.value(feature).enabled;
}

QString cBranding::getFeatureValue(eFeatures feature)
{
    return m_features.value(feature).value;
}

QString cBranding::getCurrentBrandData()
{
    return QString();
}

int cBranding::getCurrentBrandId()
{
    return int(m_currentBrandId);
}

QString cBranding::getCurrentBrandName()
{
    return m_currentBrandName;
}

QString cBranding::getCurrentBrandFullname()
{
    return m_currentBrandFullName;
}

bool cBranding::setCurrentBrandId(int brandId)
{
    const QString name = getBrandNameById(brandId);
    const QString fullName = getBrandFullnameById(brandId);
    if (name.isEmpty() || fullName.isEmpty() || name == kBrandNotExist || fullName == kBrandNotExist) {
        qWarning() << Q_FUNC_INFO << " Could not set new brand, Invalid brand Id: " << brandId;
        return false;
    }
    const QString script = station::qpath(kBrandingScript);
    if (!QFileInfo::exists(script)) {
        qWarning() << Q_FUNC_INFO << "script is not available";
        return false;
    }

    // No shell: the brand name is one argument, whatever it holds.
    auto* process = new QProcess();
    process->setProgram(script);
    process->setArguments({QStringLiteral("-n"), name});
    process->setWorkingDirectory(station::qpath(kScriptDir));
    process->setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    process->start(QIODevice::ReadWrite);
    if (!process->waitForFinished(m_scriptTimeoutMs) && process->state() != QProcess::NotRunning) {
        // A hanging script must not leave a half-switched brand behind in this process.
        qWarning() << Q_FUNC_INFO << "waiting to finish";
        process->kill();
        process->waitForFinished(5000);
        qInfo() << Q_FUNC_INFO << " did not execute successfully.";
        delete process;
        return false;
    }
    const bool ok = process->exitStatus() == QProcess::NormalExit && process->error() != QProcess::FailedToStart
        && process->exitCode() == 0;
    delete process;
    if (!ok) {
        qInfo() << Q_FUNC_INFO << " did not execute successfully.";
        return false;
    }
    qInfo() << Q_FUNC_INFO << " executed successfully.";
    m_currentBrandId = quint32(brandId);
    m_currentBrandName = name;
    m_currentBrandFullName = fullName;
    return true;
}

int cBranding::getBrandIdByName(QString brandName)
{
    int id = -1;
    for (const QJsonValue& entry : qAsConst(m_brandsList)) {
        const QJsonObject brand = entry.toObject();
        if (brand.value(QStringLiteral("Brand")).toString() == brandName)
            id = brand.value(QStringLiteral("Id")).toInt();
    }
    return id;
}

QString cBranding::getBrandNameById(int brandId)
{
    for (const QJsonValue& entry : qAsConst(m_brandsList)) {
        const QJsonObject brand = entry.toObject();
        if (brand.value(QStringLiteral("Id")).toInt() == brandId)
            return brand.value(QStringLiteral("Brand")).toString();
    }
    return kBrandNotExist;
}

QString cBranding::getBrandFullnameById(int brandId)
{
    for (const QJsonValue& entry : qAsConst(m_brandsList)) {
        const QJsonObject brand = entry.toObject();
        if (brand.value(QStringLiteral("Id")).toInt() == brandId)
            return brand.value(QStringLiteral("FullName")).toString();
    }
    return kBrandNotExist;
}
