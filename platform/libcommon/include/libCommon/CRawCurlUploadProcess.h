#pragma once
// One upload of a local file to an http, https, ftp or ftps location through libcurl. The
// transfer runs in a worker thread and streams the file; each attempt ends with exactly one
// sigCurlRequestFinished, delivered in the thread of this object.

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QUrl>

#include <atomic>
#include <thread>

namespace libCommon {

// Client TLS of an upload: texts as the TLS configuration gives them (the private key may be a
// token URI when the engine flag is set; it carries the PIN and is never logged).
struct UploadingTLSConfigurations
{
    QString certificate;
    QString privateKey;
    QString caPath;
    bool secured = false;
    bool engine = false;
};

class CRawCurlUploadProcess : public QObject
{
    Q_OBJECT
public:
    enum ErrorType { Success = 0, HttpResponse = 1, FtpError = 2, ProcessError = 3, UnknownError = 4 };
    Q_ENUM(ErrorType)

    struct ProcessResult
    {
        int status = 0; // 0 when the attempt ran to an outcome; the kind tells which
        ErrorType kind = Success;
        long responseCode = 0;
        QString errorText;
    };

    CRawCurlUploadProcess(const QUrl& remoteLocation, const QString& filePath, const UploadingTLSConfigurations& tls,
                          bool httpPut, QObject* parent = nullptr);
    // Aborts a running transfer and waits for the worker; no signal follows.
    ~CRawCurlUploadProcess() override;

    // False when an attempt of this object is still running.
    bool StartUploading();
    bool IsRunning() const { return m_running.load(); }

    static void RegisterMetatypes();

signals:
    void sigCurlRequestFinished(QString sFilename, libCommon::CRawCurlUploadProcess::ProcessResult result);

private:
    ProcessResult transfer();

    QUrl m_remoteLocation;
    QString m_filePath;
    UploadingTLSConfigurations m_tls;
    bool m_httpPut;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_abort{false};
    std::thread m_worker;
};

} // namespace libCommon

Q_DECLARE_METATYPE(libCommon::CRawCurlUploadProcess::ProcessResult)
Q_DECLARE_METATYPE(libCommon::CRawCurlUploadProcess::ErrorType)
