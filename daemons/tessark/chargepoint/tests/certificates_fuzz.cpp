// The PEM reading of CertificateSigned and InstallCertificate texts: the first certificate,
// its fitness for installation, and a chain against a signing request.

#include "certificates/CCertificatesManager.h"

#include "libCommon/ITimeProvider.h"

#include <QString>

#include <cstddef>
#include <cstdint>

namespace {

class FixedTime : public libCommon::ITimeProvider
{
public:
    QDateTime getCurrentTime() const override { return QDateTime(QDate(2026, 12, 1), QTime(12, 0), Qt::UTC); }
    qint64 getCurrentTimeSecs() const override { return getCurrentTime().toSecsSinceEpoch(); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    const QString text = QString::fromUtf8(bytes);
    const CCertificatesManager::X509Ptr first = CCertificatesManager::ReadPemCertificate(text);
    if (first)
        CCertificatesManager::NotAfter(first.get());
    static const FixedTime now;
    CCertificatesManager::IsValidForInstallation(now, int(size % 4), text);
    // The first half as a signing request, the rest as the chain it is matched with.
    const int half = bytes.size() / 2;
    CCertificatesManager::CertificateMatchesCsr(QString::fromUtf8(bytes.left(half)),
                                                QString::fromUtf8(bytes.mid(half)));
    return 0;
}
