/*
 * Renews the station's certificates before they run out and answers queries about certificates on
 * disk. checkCertificates loads the renewal periods, picks the V2G certificate by access mode,
 * compares the days left with the period and queues a CSR job where one is due; storeCertificate
 * checks a PEM chain and queues a job to store it. Jobs run on a thread pool and report through
 * queued signals, so a true result means that a job was queued, not that it succeeded. The hash
 * and OCSP queries run in the caller's thread and share one conversion of parsed certificates.
 */
#include "certificates/CCertificateHelper.h"

#include "certificates/CertificateJobs.h"

#include "clients/branding/cBranding.h"
#include "config/IChargePointConfiguration.h"
#include "errors/cErrorHandler.h"
#include "keysmith/CCertificateParser.h"
#include "libCommon/ITimeProvider.h"
#include "ocpp/CertRenewal.h"
#include "station/runtime.h"
#include "store/IDatabase.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace {

// One process-wide record, as the last check loaded it.
certrenewal::RenewalPeriods s_periods;

// Applies to usages without a period of their own, such as the root certificates.
constexpr int kOtherPeriodDays = 180;
// This equals the day count of a certificate that expired within the last day, so
// getCertificateState treats an unreadable certificate like a freshly expired one.
constexpr int kNoCertificate = -1;
// Expired for this many days or more: the certificate is overdue, not merely due.
constexpr int kOverdueBelowDays = -89;

struct UsageRow
{
    int usage;
    const char* text;
    const char* file;
};

// The text is more than a log label: it is handed to the store job as prefix, and
// slotStoreCertSuccess compares it with "ocpp-". A null file marks a usage that has no single
// certificate file.
const UsageRow kUsages[] = {
    {ICertificateHelper::OCPP, "ocpp-", "/media/persistence/secrets/ocpp/ocpp_x509.encr"},
    {ICertificateHelper::V2GPub, "v2g-pub-", "/media/persistence/secrets/V2GPUB/v2g_x509.encr"},
    {ICertificateHelper::V2GPE, "v2g-", "/media/persistence/secrets/V2GPE/v2g_x509.encr"},
    {ICertificateHelper::V2GRootCertificate, "V2GRootCertificate", nullptr},
    {ICertificateHelper::MORootCertificate, "MORootCertificate", nullptr},
    {ICertificateHelper::CentralSystemRootCertificate, "CentralSystemRootCertificate", nullptr},
    {ICertificateHelper::OCPP20, "ocpp-20-", "/media/persistence/secrets/ocpp-20/ocpp_20_x509.encr"},
    {ICertificateHelper::Undefined, "Undefined", nullptr},
};

const UsageRow* rowOf(int usage)
{
    for (const UsageRow& row : kUsages)
        if (row.usage == usage)
            return &row;
    return nullptr;
}

void info(const QString& text)
{
    qInfo().noquote() << text;
}

} // namespace

CCertificateHelper::CCertificateHelper(const libCommon::ITimeProvider& time,
                                       ocpp::IChargePointConfiguration& configuration, IDatabase& dataStore,
                                       cBranding& branding, QObject* parent)
    : QObject(parent),
      m_time(time),
      m_configuration(configuration),
      m_dataStore(dataStore),
      m_branding(branding),
      m_pool(new QThreadPool)
{
    // Done before any job can be connected, since the queued signals carry these types.
    RegisterMetatypes();
}

CCertificateHelper::~CCertificateHelper()
{
    // Running jobs get up to five seconds. After that the pool is left undeleted on purpose,
    // because its destructor would wait for the blocked job without a limit.
    if (m_pool->waitForDone(5000)) {
        delete m_pool;
        return;
    }
    // A job blocked on the co-processor ends by its call time-out; its results go nowhere.
    qCritical("[ChargePointImpl] Failed to stop current diagnostic upload task.");
}

void CCertificateHelper::RegisterMetatypes()
{
    // One enumeration goes under three spellings, as a queued signal's argument is looked up by
    // the name its declaration uses.
    qRegisterMetaType<ICertificateHelper::CertificateUsage>("CCertificateHelper::CertificateUsage");
    qRegisterMetaType<ICertificateHelper::CertificateUsage>("ICertificateHelper::CertificateUsage");
    qRegisterMetaType<ICertificateHelper::CertificateUsage>("CertificateUsage");
    qRegisterMetaType<ocpp16::ErrorId>("ocpp16::ErrorId");
}

QString CCertificateHelper::usageText(int usage)
{
    const UsageRow* row = rowOf(usage);
    return row ? QString::fromLatin1(row->text) : QString();
}

// The path is empty for an unknown usage and for a usage without a file, and callers take empty as
// "no certificate file".
QString CCertificateHelper::certificateFilePath(int usage)
{
    const UsageRow* row = rowOf(usage);
    return row && row->file ? station::qpath(QString::fromLatin1(row->file)) : QString();
}

// The position in the table is the result, so the order of the names matters: "sha384" gives 1 in
// either letter case, and an unlisted name gives -1.
int CCertificateHelper::hashAlgorithmIndex(const QString& name)
{
    static const char* const names[] = {"SHA256", "SHA384", "SHA512"};
    for (int i = 0; i < 3; ++i)
        if (name.compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Every path writes the whole record, so periods from an earlier load do not survive when the
// feature is gone or its value cannot be parsed; the defaults return.
void CCertificateHelper::loadRenewalPeriods()
{
    if (!m_branding.checkFeature(cBranding::OCPP_CertRenewalPeriods)) {
        qInfo("[CCertificateHelper] Using Certificate ExpiryDate Default Values");
        s_periods = certrenewal::RenewalPeriods();
        return;
    }
    const std::optional<certrenewal::RenewalPeriods> periods =
        certrenewal::ParseRenewalPeriods(m_branding.getFeatureValue(cBranding::OCPP_CertRenewalPeriods));
    if (!periods) {
        qInfo("[CCertificateHelper] Failed To Parse Certificate Expiry date value");
        s_periods = certrenewal::RenewalPeriods();
        return;
    }
    s_periods = *periods;
}

int CCertificateHelper::getRenewalPeriod(int usage) const
{
    switch (usage) {
    case OCPP:
    // Both OCPP usages share one period.
    case OCPP20: return s_periods.OCPP;
    case V2GPub: return s_periods.PUBV2G;
    case V2GPE: return s_periods.PEV2G;
    default: return kOtherPeriodDays;
    }
}

bool CCertificateHelper::certificateFileExists(int usage) const
{
    const QString path = certificateFilePath(usage);
    return !path.isEmpty() && QFileInfo::exists(path);
}

int CCertificateHelper::daysUntil(const QDateTime& expiry) const
{
    // Whole days, rounded down: a certificate that expired an hour ago has -1 days.
    const qint64 seconds = m_time.getCurrentTime().secsTo(expiry);
    // Integer division would round towards zero and give a certificate that expired an hour ago 0
    // days, as if it ran out today.
    const int days = int(std::floor(double(seconds) / 86400.0));
    qInfo("[CCertificateHelper] Certificate expiry in days: %d", days);
    return days;
}

int CCertificateHelper::getDaysUntilExpiry(const QString& filePath) const
{
    std::vector<CCertificateData> certificates;
    if (!CCertificateParser::ParseCertificatesFromFile(filePath, certificates, false)) {
        qWarning("[CCertificateHelper] Failed to parse certificate");
        return kNoCertificate;
    }
    if (certificates.empty())
        return kNoCertificate;
    // Only the first certificate in the file counts; those after it may expire sooner without
    // being noticed here.
    return daysUntil(certificates.front().notAfter);
}

int CCertificateHelper::getDaysUntilExpiryOfPem(const QString& pem) const
{
    std::vector<CCertificateData> certificates;
    // A text that parses but holds no certificate is treated like one that fails to parse.
    if (!CCertificateParser::ParseX509Certificates(pem.toUtf8(), certificates, false) || certificates.empty()) {
        qWarning("[CCertificateHelper] No valid SSL certificates found in the file.");
        return kNoCertificate;
    }
    return daysUntil(certificates.front().notAfter);
}

// With a period of 180 days, 181 days left is Valid, 180 down to -89 is NeedsUpdate, and -90 or
// less is Overdue. A usage without a file counts as -1 day and so needs an update.
CCertificateHelper::State CCertificateHelper::getCertificateState(int usage) const
{
    info(QStringLiteral("[CCertificateHelper] Checking certificate for update: ") + usageText(usage));
    const QString path = certificateFilePath(usage);
    const int days = path.isEmpty() ? kNoCertificate : getDaysUntilExpiry(path);
    // This test has to come first, since an overdue certificate would also pass the period test
    // below.
    if (days < kOverdueBelowDays)
        return State::Overdue;
    return getRenewalPeriod(usage) >= days ? State::NeedsUpdate : State::Valid;
}

// Not a pure query: each call that finds the certificate overdue raises the trouble code again.
bool CCertificateHelper::isUpdateNeeded(int usage)
{
    switch (getCertificateState(usage)) {
    case State::Valid:
        qInfo("[CCertificateHelper] Certificate is valid");
        return false;
    case State::NeedsUpdate:
        qInfo("[CCertificateHelper] Certificate needs update");
        return true;
    case State::Overdue:
        qInfo("[CCertificateHelper] Certificate is overdue. Trigger DTC");
        emit sigDTCError(cErrorHandler::OcppCertificateMissing, true);
        return true;
    }
    // Reached only by a state outside the enumeration, which then counts as due.
    return true;
}

// False means that nothing had to be done or the brand does not want it; true means that a CSR job
// was queued.
bool CCertificateHelper::checkAndGenerateCSR(const QString& commonName, CertificateUsage usage)
{
    const QString head = QStringLiteral("[CCertificateHelper]") + usageText(usage);
    if (certificateFileExists(usage)) {
        if (!isUpdateNeeded(usage)) {
            info(head + QStringLiteral(" Certificate Exists and Not Expired, CSR Generation is NOT Needed"));
            return false;
        }
        info(head + QStringLiteral(" Certificate Exists and Expired, CSR Generation is Needed"));
    } else {
        // A missing certificate is requested only for brands with initial provisioning; renewing
        // an existing one does not depend on that feature.
        if (!m_branding.checkFeature(cBranding::InitialV2GCertificateProvisioning)) {
            info(head + QStringLiteral(" Certificate Doesn't Exists, CSR Generation is Not Needed For Current Brand"));
            return false;
        }
        info(head + QStringLiteral(" Certificate Doesn't Exists, CSR Generation is Needed"));
    }
    return generateCSR(commonName, usage);
}

bool CCertificateHelper::checkCertificates()
{
    const QString commonName = m_dataStore.GetChargePointIdentification().koramIdentification;
    // Loaded before the checks below, which read the periods, so a changed brand value takes
    // effect with the next check.
    loadRenewalPeriods();
    bool result = false;
    // Stays empty for access modes other than 1, 2 and 3, and then only the OCPP certificate is
    // checked.
    std::optional<CertificateUsage> v2g;
    switch (m_configuration.GetAccessMode()) {
    case 3:
        qInfo("[CCertificateHelper] Using V2GPub Certificate");
        v2g = V2GPub;
        break;
    case 1:
    case 2:
        if (m_branding.checkFeature(cBranding::PE_V2G_VAS)) {
            qInfo("[CCertificateHelper] PE V2G VAS is available, using V2GPE Certificate");
            v2g = V2GPE;
        } else {
            qInfo("[CCertificateHelper] PE V2G VAS not available, using V2GPub Certificate");
            v2g = V2GPub;
        }
        break;
    default:
        break;
    }
    // A true result from here survives the OCPP step below, because generateCSR returns nothing
    // but true.
    if (v2g)
        result = checkAndGenerateCSR(commonName, *v2g);
    // A station without its OCPP client certificate connects without one: nothing to renew.
    if (certificateFileExists(OCPP) && isUpdateNeeded(OCPP))
        result = generateCSR(commonName, OCPP);
    return result;
}

bool CCertificateHelper::generateCSR(const QString& commonName, CertificateUsage usage)
{
    QString name = commonName;
    // Only the public V2G certificate may take its subject name from the configuration; an empty
    // setting keeps the caller's name.
    if (usage == V2GPub) {
        const QString configured = m_configuration.GetSeccLeafSubjectCommonName();
        if (!configured.isEmpty())
            name = configured;
    }
    auto* job = new CGenerateCSRJob(name, usage, m_callTimeoutMs);
    info(QStringLiteral("[CCertificateHelper] Generate CSR for : ") + name + usageText(usage));
    // Connected before the start, as the job may finish at once. The job emits from a pool thread,
    // and the queued connection brings the signal over to the helper's thread.
    connect(job, &CGenerateCSRJob::sigCSRDataAvailable, this, &CCertificateHelper::sigCSRGenerationFinished,
            Qt::QueuedConnection);
    connect(job, &CGenerateCSRJob::sigCSRGenerationFailed, this, &CCertificateHelper::sigCSRGenerationFailed,
            Qt::QueuedConnection);
    m_pool->start(job);
    return true;
}

// Accepts a chain only if its first certificate would not be due for renewal straight away. With a
// period of 180 days, 180 days left is refused and 181 accepted, the same limit that
// getCertificateState uses. An unreadable chain counts as -1 day and is refused too.
bool CCertificateHelper::storeCertificate(const QString& pemChain, CertificateUsage usage)
{
    const int renewal = getRenewalPeriod(usage);
    const int days = getDaysUntilExpiryOfPem(pemChain);
    const QString prefix = usageText(usage);
    if (!(renewal < days)) {
        qWarning().noquote() << QStringLiteral("[CCertificateHelper] Could not create store cert job for ") + prefix;
        return false;
    }
    // The profile id is read now, in the caller's thread, and not when the job gets its turn.
    auto* job = new CStoreCertificateJob(pemChain, prefix, m_dataStore.GetCurrentOcppProfileId(), m_callTimeoutMs);
    connect(job, &CStoreCertificateJob::sigStoreCertSuccess, this, &CCertificateHelper::slotStoreCertSuccess,
            Qt::QueuedConnection);
    // Naming the helper as context ends the connection when the helper is destroyed, so the lambda
    // does not run with a dangling pointer.
    connect(
        job, &CStoreCertificateJob::sigStoreCertFailure, this,
        [this, prefix] {
            qWarning().noquote() << QStringLiteral("[CCertificateHelper] Store certificate for ") + prefix
                                        + QStringLiteral(" failed");
            emit sigStoreCertificateFailed(prefix);
        },
        Qt::QueuedConnection);
    m_pool->start(job);
    info(QStringLiteral("[CCertificateHelper] Store certificate for ") + prefix);
    return true;
}

void CCertificateHelper::slotStoreCertSuccess(QString sPrefix)
{
    info(QStringLiteral("[CCertificateHelper] Store certificate for ") + sPrefix + QStringLiteral(" success"));
    // The comparison is exact, so storing the "ocpp-20-" certificate does not restart the web
    // server.
    if (sPrefix == QLatin1String("ocpp-") && m_branding.checkFeature(cBranding::NginxUseOcppCert))
        emit sigTriggerNginxRestart();
}

ocpp::type::OCSPRequestData CCertificateHelper::toOcspRequestData(const CCertificateData& certificate)
{
    ocpp::type::OCSPRequestData data;
    // An algorithm outside the table goes on as -1; the entry is not dropped.
    data.hashAlgorithm = hashAlgorithmIndex(certificate.hashAlgorithm);
    data.issuerNameHash = certificate.issuerNameHashHex;
    data.issuerKeyHash = certificate.issuerKeyHashHex;
    data.serialNumber = certificate.serialNumber;
    data.responderURL = certificate.responderUrl;
    return data;
}

// Appends to the output without clearing it, and adds nothing when the directory cannot be parsed.
bool CCertificateHelper::InstalledCertificates(const QString& directory, QSharedPointer<QStringList> files,
                                               std::vector<Installed>& out)
{
    // The parser needs a list to write file names to, so a caller that passes none gets a private
    // one.
    if (!files)
        files = QSharedPointer<QStringList>::create();
    std::vector<CCertificateData> certificates;
    std::vector<int> fileOfEach;
    if (!CCertificateParser::ParseCertificatesFromDirectory(directory, certificates, true, files, &fileOfEach))
        return false;
    for (size_t i = 0; i < certificates.size(); ++i) {
        const ocpp::type::OCSPRequestData data = toOcspRequestData(certificates[i]);
        ocpp::type::CertificateHashData hash;
        hash.hashAlgorithm = data.hashAlgorithm;
        hash.issuerNameHash = data.issuerNameHash;
        hash.issuerKeyHash = data.issuerKeyHash;
        hash.serialNumber = data.serialNumber;
        // fileOfEach runs parallel to the certificates and holds positions in the file list.
        // value() gives an empty name for a position outside the list, where an index operator
        // would fail.
        out.push_back({hash, files->value(fileOfEach[i])});
    }
    return true;
}

QList<ocpp::type::CertificateHashData> CCertificateHelper::getInstalledCertificateHashes(
    const QString& directory, QSharedPointer<QStringList> files)
{
    std::vector<Installed> installed;
    QList<ocpp::type::CertificateHashData> hashes;
    // A directory that cannot be parsed and one without certificates look the same to the caller:
    // an empty list.
    if (!InstalledCertificates(directory, files, installed))
        return hashes;
    for (const Installed& entry : installed)
        hashes.append(entry.hash);
    return hashes;
}

bool CCertificateHelper::findInstalledCertificate(const QString& directory,
                                                  const ocpp::type::CertificateHashData& wanted, QString& path)
{
    return FindInstalled(directory, wanted, path);
}

bool CCertificateHelper::FindInstalled(const QString& directory, const ocpp::type::CertificateHashData& wanted,
                                       QString& path)
{
    // Cleared first, so that a failed search does not leave the caller with an old path.
    path.clear();
    std::vector<Installed> installed;
    if (!InstalledCertificates(directory, {}, installed))
        return false;
    // Hashes and serial numbers are hex text, whose letters may come in either case.
    auto same = [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; };
    // Each certificate keeps the file it was read from: a file of two certificates does not
    // shift the files of those after it.
    for (const Installed& entry : installed) {
        // All four fields must agree; the serial number alone is unique only within one issuer.
        if (entry.hash.hashAlgorithm == wanted.hashAlgorithm && same(entry.hash.issuerKeyHash, wanted.issuerKeyHash)
            && same(entry.hash.issuerNameHash, wanted.issuerNameHash)
            && same(entry.hash.serialNumber, wanted.serialNumber)) {
            path = entry.file;
            // A match whose file name is unknown counts as not found, so true comes with a usable
            // path.
            return !path.isEmpty();
        }
    }
    return false;
}

QList<ocpp::type::OCSPRequestData> CCertificateHelper::getOcspRequestData(const QByteArray& pemChain,
                                                                          const QString& caStorePath)
{
    return OcspRequestDataOf(pemChain, caStorePath);
}

QList<ocpp::type::OCSPRequestData> CCertificateHelper::OcspRequestDataOf(const QByteArray& pemChain,
                                                                         const QString& caStorePath)
{
    QList<ocpp::type::OCSPRequestData> list;
    std::vector<CCertificateData> chain;
    // An unreadable chain gives an empty list, not an error.
    if (!CCertificateParser::ParseCertificates(pemChain, chain, true))
        return list;
    // Without a store path the list covers just the certificates in the PEM text. With one,
    // CompleteChain gets the store's certificates to work with before the entries are made.
    if (!caStorePath.isEmpty()) {
        std::vector<CCertificateData> pool;
        CCertificateParser::EnumerateCertificates(QFile::encodeName(caStorePath).constData(), pool, false);
        CCertificateData::CompleteChain(chain, pool);
    }
    // One entry for each certificate, in chain order; those without a responder URL are not
    // filtered out, so the caller has to expect an empty one.
    for (const CCertificateData& certificate : chain)
        list.append(toOcspRequestData(certificate));
    return list;
}
