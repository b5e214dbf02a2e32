#pragma once
// One upload of a local file to a URL with libcurl, as a runnable for a thread pool, keeping
// the server's answer (code, content type, headers, body) for its creator: http and https by
// POST or PUT, ftp, ftps and sftp by upload; client TLS with the key on the token; connection
// and response time-outs; an optional cancel predicate. The two OCPP daemons' variants differ
// only in the options. The local file is deleted with the job.

#include "sendal/TLSSocket.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QObject>
#include <QRunnable>
#include <QSemaphore>
#include <QStringList>
#include <QUrl>

#include <cstdio>
#include <functional>

using CURL = void;
struct curl_slist;
struct curl_mime;

class CCurlUploadJob : public QObject, public QRunnable
{
    Q_OBJECT
public:
    struct Options
    {
        // http(s) without PUT: the file as the raw body of a POST (else a multipart form).
        bool rawPostBody = true;
        // Ask for TLS on every scheme only where offered (else demand it beyond http and ftp).
        bool tlsTryForAll = true;
        const char* noRootCertLine = "[Curl] Tls with no root cert - use defaults";
    };
    static Options Ocpp16Options() { return {}; }
    static Options Ocpp201Options() { return {false, false, "[Curl] TLS with no root cert - use default CAs"}; }

    using CancelPredicate = std::function<bool()>;
    static constexpr int kDefaultResponseTimeoutMs = 21000;
    static constexpr int kBufferedChunks = 3;
    static constexpr int kReadWaitMs = 20000;

    CCurlUploadJob(const QUrl& url, CancelPredicate cancel, const utils::CTLSConfigurationData& tls,
                   const QString& filePath, Options options = Ocpp16Options());
    ~CCurlUploadJob() override;

    void run() override;

    // Another thread may read the answer while the transfer runs.
    virtual bool hasResponseData();
    // Appends the buffered body to `out` and returns its length; frees the buffer for more.
    virtual qint64 readResponseData(QByteArray& out);
    virtual QString contentType();
    virtual long responseCode();
    virtual QStringList responseHeaders();
    virtual QUrl url() const { return m_url; }
    virtual void setResponseTimeout(int milliseconds) { m_responseTimeoutMs = milliseconds; }
    // Sets up the handle; false with the reason in `error`.
    virtual bool initRequest(bool followLocation, bool usePut, bool keepExpect, QString* error);
    virtual void cleanUp();
    // Progress of the transfer: 0 goes on, non-zero stops it.
    virtual int progress(qint64 uploaded, qint64 downloaded);
    // Body bytes of the answer; fewer than offered stops the transfer.
    virtual size_t write(const char* data, size_t size, size_t count);
    virtual size_t header(const char* data, size_t size, size_t count);

signals:
    void sigDataAvailable(QString sFilename);
    void sigCurlRequestFinishedWithError(QString sFilename, QString sErrorMessage);
    void sigCurlRequestFinishedWithSuccess(QString sFilename, int statusCode);

private:
    struct Response
    {
        QMutex mutex;
        QSemaphore permits{kBufferedChunks};
        int taken = 0; // permits held by chunks not read yet
        QByteArray body;
        QString contentType;
        QStringList headers;
        long code = -1;
    };

    void resetResponse();
    // 0 to go on, -1 to stop: the cancel predicate, when there is one, decides.
    int cancelTest();
    QString target() const;

    QString m_fileName;
    QString m_filePath;
    utils::CTLSConfigurationData m_tls;
    Options m_options;
    CURL* m_curl = nullptr;
    curl_slist* m_headers = nullptr;
    curl_mime* m_form = nullptr;
    bool m_aborted = false;
    QUrl m_url;
    CancelPredicate m_cancel;
    Response m_response;
    int m_responseTimeoutMs = kDefaultResponseTimeoutMs;
    qint64 m_lastTx = 0;
    qint64 m_lastRx = 0;
    QElapsedTimer m_responseTimer;
    FILE* m_stream = nullptr;
    QFile m_file;
    QByteArray m_certificate;
    QByteArray m_privateKey;
    QByteArray m_caPath;
};

// The transfer-progress function given to libcurl with the job as its data (counters: download
// total, downloaded, upload total, uploaded); -1, which ends the transfer, without a job.
int UploadProgressCallback(void* job, qint64 downloadTotal, qint64 downloaded, qint64 uploadTotal, qint64 uploaded);
