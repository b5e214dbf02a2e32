#include "logs/CCurlUploadJob.h"

#include "libCommon/CurlSocket.h"

#include <QDebug>
#include <QFileInfo>

#include <curl/curl.h>

namespace {

constexpr long kConnectTimeoutMs = 30000;
// CURLE_HTTP_RETURNED_ERROR: the server answered with an error status.
constexpr int kHttpError = 22;

size_t writeCallback(char* data, size_t size, size_t count, void* job)
{
    return static_cast<CCurlUploadJob*>(job)->write(data, size, count);
}

size_t headerCallback(char* data, size_t size, size_t count, void* job)
{
    return static_cast<CCurlUploadJob*>(job)->header(data, size, count);
}

int progressCallback(void* job, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t uploadTotal,
                     curl_off_t uploaded)
{
    return UploadProgressCallback(job, downloadTotal, downloaded, uploadTotal, uploaded);
}

bool isHttp(const QString& scheme)
{
    return scheme.startsWith(QLatin1String("http"));
}

bool isFtpFamily(const QString& scheme)
{
    return scheme.startsWith(QLatin1String("sftp")) || scheme.startsWith(QLatin1String("ftp"));
}

} // namespace

int UploadProgressCallback(void* job, qint64, qint64 downloaded, qint64, qint64 uploaded)
{
    return job ? static_cast<CCurlUploadJob*>(job)->progress(uploaded, downloaded) : -1;
}

CCurlUploadJob::CCurlUploadJob(const QUrl& url, CancelPredicate cancel, const utils::CTLSConfigurationData& tls,
                               const QString& filePath, Options options)
    : m_filePath(filePath), m_tls(tls), m_options(options), m_url(url), m_cancel(std::move(cancel))
{
    setAutoDelete(true);
    m_stream = std::fopen(QFile::encodeName(filePath).constData(), "rbe");
    if (m_stream)
        m_file.open(m_stream, QIODevice::ReadOnly);
    qInfo() << "[CCurlUploadJob] Uploading file of size" << m_file.size();
    m_fileName = QFileInfo(filePath).fileName();
}

CCurlUploadJob::~CCurlUploadJob()
{
    m_aborted = true;
    cleanUp();
    m_file.close();
    if (m_stream)
        std::fclose(m_stream);
    m_privateKey.fill('\0');
    QFile::remove(m_filePath);
}

QString CCurlUploadJob::target() const
{
    // The URL may carry a user and password.
    return m_url.toString(QUrl::RemoveUserInfo);
}

void CCurlUploadJob::resetResponse()
{
    QMutexLocker lock(&m_response.mutex);
    m_response.permits.release(m_response.taken);
    m_response.taken = 0;
    m_response.body.clear();
    m_response.contentType.clear();
    m_response.headers.clear();
    m_response.code = -1;
}

bool CCurlUploadJob::hasResponseData()
{
    QMutexLocker lock(&m_response.mutex);
    return !m_response.body.isEmpty();
}

qint64 CCurlUploadJob::readResponseData(QByteArray& out)
{
    QMutexLocker lock(&m_response.mutex);
    const qint64 count = m_response.body.size();
    out.append(m_response.body);
    m_response.body.clear();
    // Exactly the permits the buffered chunks took, so the buffer never holds more than three.
    m_response.permits.release(m_response.taken);
    m_response.taken = 0;
    return count;
}

QString CCurlUploadJob::contentType()
{
    QMutexLocker lock(&m_response.mutex);
    return m_response.contentType;
}

long CCurlUploadJob::responseCode()
{
    QMutexLocker lock(&m_response.mutex);
    return m_response.code;
}

QStringList CCurlUploadJob::responseHeaders()
{
    QMutexLocker lock(&m_response.mutex);
    return m_response.headers;
}

void CCurlUploadJob::cleanUp()
{
    if (m_headers) {
        curl_slist_free_all(m_headers);
        m_headers = nullptr;
    }
    if (m_curl) {
        curl_easy_cleanup(m_curl);
        m_curl = nullptr;
    }
    if (m_form) {
        curl_mime_free(m_form);
        m_form = nullptr;
    }
    resetResponse();
}

bool CCurlUploadJob::initRequest(bool followLocation, bool usePut, bool keepExpect, QString* error)
{
    cleanUp();
    auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    if (m_url.isEmpty() || !m_url.isValid() || m_url.isLocalFile())
        return fail(QStringLiteral("Invalid URL ") + target());
    if (!m_stream)
        return fail(QStringLiteral("Cannot open file ") + m_filePath);
    m_curl = curl_easy_init();
    if (!m_curl)
        return fail(QStringLiteral("Curl initialization error"));

    curl_easy_setopt(m_curl, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(m_curl, CURLOPT_OPENSOCKETFUNCTION, libCommon::openCurlSocket);
    curl_easy_setopt(m_curl, CURLOPT_HEADERFUNCTION, headerCallback);
    curl_easy_setopt(m_curl, CURLOPT_HEADERDATA, this);
    const QByteArray encoded = m_url.toEncoded(QUrl::FullyEncoded);
    if (curl_easy_setopt(m_curl, CURLOPT_URL, encoded.constData()) != CURLE_OK)
        return fail(QStringLiteral("Failed to set URL %1").arg(target()));

    const QString scheme = m_url.scheme();
    const qint64 size = m_file.size();
    if (isHttp(scheme)) {
        if (usePut) {
            curl_easy_setopt(m_curl, CURLOPT_UPLOAD, 1L);
        } else if (m_options.rawPostBody) {
            curl_easy_setopt(m_curl, CURLOPT_POST, 1L);
            curl_easy_setopt(m_curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(size));
        } else {
            m_form = curl_mime_init(m_curl);
            curl_mimepart* part = curl_mime_addpart(m_form);
            curl_mime_name(part, "sendfile");
            curl_mime_filedata(part, QFile::encodeName(m_filePath).constData());
            part = curl_mime_addpart(m_form);
            curl_mime_name(part, "filename");
            curl_mime_data(part, m_filePath.toUtf8().constData(), CURL_ZERO_TERMINATED);
            part = curl_mime_addpart(m_form);
            curl_mime_name(part, "submit");
            curl_mime_data(part, "send", CURL_ZERO_TERMINATED);
            curl_easy_setopt(m_curl, CURLOPT_MIMEPOST, m_form);
        }
    } else if (isFtpFamily(scheme)) {
        curl_easy_setopt(m_curl, CURLOPT_UPLOAD, 1L);
    } else {
        return fail(QStringLiteral("Unsupported Upload Method"));
    }

    if (size > 0) {
        qInfo().noquote() << QStringLiteral("[Curl] Uploading file size %1").arg(size);
        curl_easy_setopt(m_curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(size));
        if (!keepExpect && scheme == QLatin1String("https"))
            m_headers = curl_slist_append(m_headers, "Expect:");
    } else if (size < 0) {
        qWarning("[Curl] Cannot determine file size");
    }

    curl_easy_setopt(m_curl, CURLOPT_READDATA, m_stream);
    curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, writeCallback);
    curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(m_curl, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(m_curl, CURLOPT_XFERINFOFUNCTION, progressCallback);
    curl_easy_setopt(m_curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(m_curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(m_curl, CURLOPT_FOLLOWLOCATION, followLocation ? 1L : 0L);
    // Nothing older than TLS 1.2, with or without a client certificate.
    curl_easy_setopt(m_curl, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));

    if (m_tls.isValid()) {
        m_certificate = QByteArray::fromStdString(m_tls.getCertificate());
        m_privateKey = QByteArray::fromStdString(m_tls.getPrivateKey());
        m_caPath = QByteArray::fromStdString(m_tls.getPathToCa());
        CURLcode rc = CURLE_OK;
        auto set = [&](CURLoption option, auto value) {
            if (rc == CURLE_OK)
                rc = curl_easy_setopt(m_curl, option, value);
        };
        if (m_tls.useEngine()) {
            set(CURLOPT_SSLENGINE, "pkcs11");
            set(CURLOPT_SSLKEYTYPE, "ENG");
        }
        set(CURLOPT_SSLCERT, m_certificate.constData());
        set(CURLOPT_SSLKEY, m_privateKey.constData());
        if (!m_caPath.isEmpty()) {
            const CURLcode caResult = curl_easy_setopt(m_curl, CURLOPT_CAINFO, m_caPath.constData());
            if (caResult != CURLE_OK)
                return fail(QStringLiteral("Failed to set Root-CA path. %1").arg(curl_easy_strerror(caResult)));
        } else {
            qInfo("%s", m_options.noRootCertLine);
        }
        const bool demand = !m_options.tlsTryForAll && scheme != QLatin1String("http") && scheme != QLatin1String("ftp");
        set(CURLOPT_USE_SSL, long(demand ? CURLUSESSL_ALL : CURLUSESSL_TRY));
        set(CURLOPT_SSL_VERIFYHOST, 2L);
        set(CURLOPT_SSL_VERIFYPEER, 1L);
        set(CURLOPT_FORBID_REUSE, 1L);
        if (rc != CURLE_OK) {
            const QString reason = QStringLiteral("Error during TLS configuration. %1").arg(curl_easy_strerror(rc));
            qCritical().noquote() << QStringLiteral("[Curl] Cannot init request, url %1, %2").arg(target(), reason);
            return fail(reason);
        }
    }
    if (m_headers)
        curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, m_headers);
    m_aborted = m_cancel ? m_cancel() : false;
    return true;
}

void CCurlUploadJob::run()
{
    resetResponse();
    m_lastTx = m_lastRx = 0;
    m_responseTimer.invalidate();
    QString error;
    if (!m_curl && !initRequest(false, false, true, &error)) {
        qCritical().noquote() << "[Curl] ERROR initialization:" << error;
        emit sigCurlRequestFinishedWithError(m_fileName, error);
        return;
    }
    const curl_version_info_data* version = curl_version_info(CURLVERSION_NOW);
    if (version && version->ssl_version)
        qInfo().noquote() << QStringLiteral("[Curl] Request to %1, body length %2 (ver. %3 with %4)")
                                 .arg(target())
                                 .arg(m_file.size())
                                 .arg(QString::fromLatin1(version->version), QString::fromLatin1(version->ssl_version));
    else
        qInfo().noquote() << QStringLiteral("[Curl] Request to %1, body length %2").arg(target()).arg(m_file.size());

    const CURLcode rc = curl_easy_perform(m_curl);

    long code = -1;
    QString bodyText;
    int bodyBytes = 0;
    QStringList headers;
    {
        QMutexLocker lock(&m_response.mutex);
        if (m_response.code < 0) {
            long answered = 0;
            if (curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &answered) == CURLE_OK && answered > 0)
                m_response.code = answered;
        }
        char* type = nullptr;
        if (curl_easy_getinfo(m_curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
            m_response.contentType = QString::fromLatin1(type, int(qstrnlen(type, 255))).section(QLatin1Char(';'), 0, 0);
        code = m_response.code;
        bodyText = QString::fromUtf8(m_response.body);
        bodyBytes = m_response.body.size();
        headers = m_response.headers;
    }
    const char* kind = m_aborted ? "CANCELED REQ" : code < 0 ? "NO RESPONSE" : "RESPONSE";
    qInfo().noquote() << QStringLiteral("[Curl] %1 %2 url %3, body length %4 bytes, Headers: %5")
                             .arg(QLatin1String(kind))
                             .arg(code)
                             .arg(target())
                             .arg(bodyBytes)
                             .arg(headers.join(QStringLiteral("\r\n")));
    if (!bodyText.isEmpty())
        qInfo().noquote() << QStringLiteral("[Curl] %1 BODY %2, url %3").arg(QLatin1String(kind), bodyText, target());

    const QString scheme = m_url.scheme();
    QString failure;
    if (rc != CURLE_OK && m_aborted) {
        failure = QStringLiteral("Aborted request to %1").arg(target());
    } else if (isFtpFamily(scheme) && code >= 400) {
        // libcurl fails a refused STOR as a transfer error; the server's code says more.
        failure = QStringLiteral("FTP Request failed. Server responded with FTP status %1").arg(code);
    } else if (rc != CURLE_OK) {
        qCritical().noquote() << QStringLiteral("[Curl] Request failed %1. %2, url %3")
                                     .arg(int(rc))
                                     .arg(QString::fromLatin1(curl_easy_strerror(rc)), target());
        failure = rc == kHttpError && code > 0
                      ? QStringLiteral("Request failed. Server responded with HTTP status %1: %2")
                            .arg(code)
                            .arg(QString::fromLatin1(curl_easy_strerror(rc)))
                      : QStringLiteral("Server request failed: %1").arg(QString::fromLatin1(curl_easy_strerror(rc)));
    } else if (isHttp(scheme) && code >= 400 && !(code >= 600 && code <= 899)) {
        failure = QStringLiteral("HTTP Request failed. Server responded with HTTP status %1").arg(code);
    }
    if (!failure.isEmpty())
        emit sigCurlRequestFinishedWithError(m_fileName, failure);
    else
        emit sigCurlRequestFinishedWithSuccess(m_fileName, int(code));
}

int CCurlUploadJob::cancelTest()
{
    if (m_aborted)
        return -1;
    // Without a predicate nothing cancels the transfer.
    if (m_cancel && m_cancel()) {
        m_aborted = true;
        return -1;
    }
    return 0;
}

int CCurlUploadJob::progress(qint64 uploaded, qint64 downloaded)
{
    if (uploaded < 0 || downloaded < 0)
        return cancelTest();
    if (uploaded != m_lastTx) {
        m_lastTx = uploaded;
        if (m_responseTimeoutMs != 0)
            m_responseTimer.start();
    }
    if (downloaded != m_lastRx) {
        m_lastRx = downloaded;
        return cancelTest();
    }
    if (m_responseTimeoutMs != 0 && m_responseTimer.isValid() && m_responseTimer.elapsed() > m_responseTimeoutMs) {
        qWarning().noquote() << QStringLiteral("[Curl] TIMEOUT waiting more than %1ms for response from %2, body "
                                               "length %3. TX=%4, RX=%5")
                                    .arg(m_responseTimeoutMs)
                                    .arg(target())
                                    .arg(m_file.size())
                                    .arg(uploaded)
                                    .arg(downloaded);
        return -3;
    }
    return cancelTest();
}

size_t CCurlUploadJob::write(const char* data, size_t size, size_t count)
{
    const size_t bytes = size * count;
    if (data && bytes) {
        if (!m_response.permits.tryAcquire(1, kReadWaitMs)) {
            qCritical("[Curl] ERROR: Timeout waiting for response buffer to be read. Client must read server response "
                      "within %dms",
                      kReadWaitMs);
            return 0;
        }
        {
            QMutexLocker lock(&m_response.mutex);
            m_response.body.append(data, int(bytes));
            ++m_response.taken;
        }
        emit sigDataAvailable(m_fileName);
    }
    return cancelTest() == 0 ? bytes : 0;
}

size_t CCurlUploadJob::header(const char* data, size_t size, size_t count)
{
    const size_t bytes = size * count;
    QMutexLocker lock(&m_response.mutex);
    m_response.headers.append(QString::fromLatin1(data, int(qstrnlen(data, bytes))).trimmed());
    return bytes;
}
