#include "libCommon/CRawCurlUploadProcess.h"
#include "libCommon/CurlSocket.h"

#include "station/runtime.h"

#include <QDebug>
#include <QFileInfo>

#include <curl/curl.h>

#include <cstdio>
#include <dlfcn.h>
#include <system_error>

namespace libCommon {

namespace {

// libcurl and its TLS, LDAP and SSH libraries are opened on the first upload only: a daemon
// that never uploads keeps several megabytes of them out of its resident memory.
struct CurlLibrary
{
    decltype(&::curl_global_init) globalInit = nullptr;
    decltype(&::curl_easy_init) easyInit = nullptr;
    decltype(&::curl_easy_setopt) setopt = nullptr;
    decltype(&::curl_easy_perform) perform = nullptr;
    decltype(&::curl_easy_getinfo) getinfo = nullptr;
    decltype(&::curl_easy_strerror) strerror = nullptr;
    decltype(&::curl_easy_cleanup) cleanup = nullptr;
    decltype(&::curl_slist_append) slistAppend = nullptr;
    decltype(&::curl_slist_free_all) slistFreeAll = nullptr;
};

template<typename F>
bool resolve(void* handle, const char* name, F& target)
{
    target = reinterpret_cast<F>(::dlsym(handle, name));
    return target != nullptr;
}

// Opened once and kept for the life of the process; null when libcurl is missing.
const CurlLibrary* curlLibrary()
{
    static const CurlLibrary* loaded = [] () -> const CurlLibrary* {
        void* handle = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            qWarning("[Upload] libcurl could not be opened: %s", ::dlerror());
            return nullptr;
        }
        static CurlLibrary api;
        const bool complete = resolve(handle, "curl_global_init", api.globalInit)
            && resolve(handle, "curl_easy_init", api.easyInit) && resolve(handle, "curl_easy_setopt", api.setopt)
            && resolve(handle, "curl_easy_perform", api.perform) && resolve(handle, "curl_easy_getinfo", api.getinfo)
            && resolve(handle, "curl_easy_strerror", api.strerror) && resolve(handle, "curl_easy_cleanup", api.cleanup)
            && resolve(handle, "curl_slist_append", api.slistAppend)
            && resolve(handle, "curl_slist_free_all", api.slistFreeAll);
        if (!complete) {
            qWarning("[Upload] libcurl lacks a needed function");
            return nullptr;
        }
        api.globalInit(CURL_GLOBAL_DEFAULT);
        return &api;
    }();
    return loaded;
}

struct FileCloser
{
    void operator()(FILE* f) const
    {
        if (f)
            std::fclose(f);
    }
};
struct EasyCleanup
{
    void operator()(CURL* c) const { curlLibrary()->cleanup(c); }
};

size_t readFromFile(char* buffer, size_t size, size_t count, void* file)
{
    return std::fread(buffer, size, count, static_cast<FILE*>(file));
}

// The server's answer body is not needed: the response code tells the outcome.
size_t discard(char*, size_t size, size_t count, void*)
{
    return size * count;
}

int abortWhenAsked(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

// Refusals of the FTP server: the transfer reached the server and it said no.
bool isFtpRefusal(CURLcode rc)
{
    switch (rc) {
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_UPLOAD_FAILED:
    case CURLE_LOGIN_DENIED:
    case CURLE_QUOTE_ERROR:
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_REMOTE_DISK_FULL:
    case CURLE_FTP_WEIRD_SERVER_REPLY:
    case CURLE_FTP_WEIRD_PASS_REPLY:
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_WEIRD_227_FORMAT:
    case CURLE_FTP_CANT_GET_HOST:
    case CURLE_FTP_COULDNT_SET_TYPE:
    case CURLE_FTP_PORT_FAILED:
    case CURLE_FTP_COULDNT_USE_REST:
    case CURLE_FTP_PRET_FAILED:
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_USE_SSL_FAILED:
        return true;
    default:
        return false;
    }
}

} // namespace

void CRawCurlUploadProcess::RegisterMetatypes()
{
    qRegisterMetaType<CRawCurlUploadProcess::ProcessResult>("libCommon::CRawCurlUploadProcess::ProcessResult");
    qRegisterMetaType<CRawCurlUploadProcess::ErrorType>("libCommon::CRawCurlUploadProcess::ErrorType");
}

CRawCurlUploadProcess::CRawCurlUploadProcess(const QUrl& remoteLocation, const QString& filePath,
                                             const UploadingTLSConfigurations& tls, bool httpPut, QObject* parent)
    : QObject(parent), m_remoteLocation(remoteLocation), m_filePath(filePath), m_tls(tls), m_httpPut(httpPut)
{
    RegisterMetatypes();
}

CRawCurlUploadProcess::~CRawCurlUploadProcess()
{
    m_abort = true;
    if (m_worker.joinable())
        m_worker.join();
}

bool CRawCurlUploadProcess::StartUploading()
{
    if (m_running.exchange(true))
        return false;
    if (m_worker.joinable())
        m_worker.join();
    // The URL may carry a user and password: only the rest of it is logged.
    qInfo().noquote() << "[CRawCurlUploadProcess] uploading" << m_filePath << "to"
                      << m_remoteLocation.toString(QUrl::RemoveUserInfo);
    auto finish = [this](const ProcessResult& result) {
        // Queued to this object: a result of an object deleted meanwhile is dropped.
        QMetaObject::invokeMethod(
            this,
            [this, result] {
                m_running = false;
                emit sigCurlRequestFinished(m_filePath, result);
            },
            Qt::QueuedConnection);
    };
    try {
        m_worker = std::thread([this, finish] { finish(transfer()); });
    } catch (const std::system_error& e) {
        ProcessResult result;
        result.status = -1;
        result.kind = ProcessError;
        result.errorText = QString::fromLatin1(e.what());
        finish(result);
    }
    return true;
}

CRawCurlUploadProcess::ProcessResult CRawCurlUploadProcess::transfer()
{
    ProcessResult result;
    std::unique_ptr<FILE, FileCloser> file(std::fopen(QFile::encodeName(m_filePath).constData(), "rbe"));
    if (!file) {
        result.kind = ProcessError;
        result.errorText = QStringLiteral("cannot open %1").arg(m_filePath);
        return result;
    }
    const qint64 size = QFileInfo(m_filePath).size();

    const CurlLibrary* api = curlLibrary();
    std::unique_ptr<CURL, EasyCleanup> curl(api ? api->easyInit() : nullptr);
    if (!curl) {
        result.kind = ProcessError;
        result.errorText = QStringLiteral("libcurl could not be initialised");
        return result;
    }
    CURL* c = curl.get();

    QUrl url = m_remoteLocation;
    const QString scheme = url.scheme().toLower();
    const bool ftp = scheme == QLatin1String("ftp") || scheme == QLatin1String("ftps");
    if (scheme == QLatin1String("ftps")) {
        // ftps: explicit TLS on the control and data connections (AUTH TLS), refused without it.
        url.setScheme(QStringLiteral("ftp"));
        api->setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    }
    const QByteArray target = url.toEncoded();
    const QByteArray certificate = m_tls.certificate.toUtf8();
    QByteArray privateKey = m_tls.privateKey.toUtf8();
    const QByteArray caPath = m_tls.caPath.toUtf8();
    char errorBuffer[CURL_ERROR_SIZE] = {0};

    api->setopt(c, CURLOPT_URL, target.constData());
    api->setopt(c, CURLOPT_PROTOCOLS_STR, "http,https,ftp,ftps");
    api->setopt(c, CURLOPT_VERBOSE, 0L);
    api->setopt(c, CURLOPT_NOSIGNAL, 1L);
    api->setopt(c, CURLOPT_OPENSOCKETFUNCTION, openCurlSocket);
    api->setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
    api->setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
    // A stalled transfer ends after a minute below 1 byte/s instead of hanging the job.
    api->setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    api->setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
    api->setopt(c, CURLOPT_NOPROGRESS, 0L);
    api->setopt(c, CURLOPT_XFERINFOFUNCTION, abortWhenAsked);
    api->setopt(c, CURLOPT_XFERINFODATA, &m_abort);
    api->setopt(c, CURLOPT_WRITEFUNCTION, discard);
    api->setopt(c, CURLOPT_READFUNCTION, readFromFile);
    api->setopt(c, CURLOPT_READDATA, file.get());
    api->setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    if (!caPath.isEmpty()) {
        if (QFileInfo(m_tls.caPath).isDir())
            api->setopt(c, CURLOPT_CAPATH, caPath.constData());
        else
            api->setopt(c, CURLOPT_CAINFO, caPath.constData());
    } else if (!station::root().empty()) {
        // Without a CA of its own the upload trusts the system's store, which lies under the
        // station root in tests and the local run (libcurl copies the text).
        const std::string systemStore = station::path("/etc/ssl/certs/ca-certificates.crt");
        api->setopt(c, CURLOPT_CAINFO, systemStore.c_str());
    }
    if (m_tls.secured) {
        if (m_tls.engine) {
            api->setopt(c, CURLOPT_SSLENGINE, "pkcs11");
            api->setopt(c, CURLOPT_SSLKEYTYPE, "ENG");
        }
        api->setopt(c, CURLOPT_SSLCERT, certificate.constData());
        api->setopt(c, CURLOPT_SSLKEY, privateKey.constData());
    }
    if (ftp || m_httpPut) {
        api->setopt(c, CURLOPT_UPLOAD, 1L);
        api->setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
    } else {
        api->setopt(c, CURLOPT_POST, 1L);
        api->setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
    }
    struct curl_slist* headers = nullptr;
    if (!ftp)
        headers = api->slistAppend(headers, "Content-Type: application/octet-stream");
    api->setopt(c, CURLOPT_HTTPHEADER, headers);

    const CURLcode rc = api->perform(c);
    api->slistFreeAll(headers);
    privateKey.fill('\0');
    long code = 0;
    api->getinfo(c, CURLINFO_RESPONSE_CODE, &code);
    result.responseCode = code;

    const QString detail = errorBuffer[0] ? QString::fromUtf8(errorBuffer) : QString::fromLatin1(api->strerror(rc));
    if (rc == CURLE_OK && (ftp || (code >= 200 && code < 300))) {
        result.kind = Success;
    } else if (rc == CURLE_OK) {
        result.kind = HttpResponse;
        result.errorText = QStringLiteral("HTTP response code %1").arg(code);
    } else if (ftp && (isFtpRefusal(rc) || code >= 400)) {
        result.kind = FtpError;
        result.errorText = detail;
    } else if (!ftp && code >= 400) {
        result.kind = HttpResponse;
        result.errorText = detail;
    } else {
        result.kind = UnknownError;
        result.errorText = detail;
    }
    return result;
}

} // namespace libCommon
