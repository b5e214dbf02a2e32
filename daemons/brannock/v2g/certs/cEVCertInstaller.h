#pragma once
// Broker of a vehicle's contract certificate installation: the EXI request goes to the backend
// through the store and the OCPP reader, the backend's Base64 EXI answer comes back through
// the store, and the answer (or a built-in response when there is none) is re-encoded with the
// current V2G session id and the response code it must carry.

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>

class iDatabase;
namespace libCommon {
class ITimer;
}

enum OCPPEVCertResStatus : std::uint8_t { OCPP_IDLE = 0, OCPP_ONGOING = 1, OCPP_DONE = 2, OCPP_ERROR = 3 };

class cEVCertInstaller : public QObject
{
    Q_OBJECT
public:
    static constexpr int kResponseTimeoutMs = 20000;

    explicit cEVCertInstaller(QObject* parent = nullptr);
    ~cEVCertInstaller() override;

    bool init(iDatabase* store);
    void reset();
    // The CommonName of the request's OEM provisioning certificate.
    bool readPcid(const std::uint8_t* exi, std::uint16_t length, QString& pcid);
    OCPPEVCertResStatus checkResponseStatus(const QString& pcid, bool isUpdate);
    void sendRequest(std::uint64_t sessionId, const std::uint8_t* exi, std::uint16_t length, const QString& schemaVersion,
                     const QString& pcid, bool isUpdate);
    // Returns the response code the bytes carry; no bytes when the source does not decode.
    int buildResponse(std::uint64_t currentSessionId, bool isUpdate, QByteArray& exi, std::uint16_t& length,
                      bool fromOcpp, int responseCode);
    static void logResponseCode(int responseCode, bool isUpdate);
    // The built-in CertificateInstallationRes or CertificateUpdateRes, as EXI.
    static const QByteArray& builtInResponse(bool isUpdate);

    // Each takes the mutex for its one read or write.
    OCPPEVCertResStatus status() const { return read(m_status); }
    void setStatus(OCPPEVCertResStatus status) { write(m_status, status); }
    QString response() const { return read(m_response); }
    void setResponse(const QString& response) { write(m_response, response); }
    QString requestPcid() const { return read(m_requestPcid); }
    void setRequestPcid(const QString& pcid) { write(m_requestPcid, pcid); }
    std::uint64_t requestSessionId() const { return read(m_requestSessionId); }
    void setRequestSessionId(std::uint64_t id) { write(m_requestSessionId, id); }
    bool requestIsUpdate() const { return read(m_requestIsUpdate); }
    void setRequestIsUpdate(bool isUpdate) { write(m_requestIsUpdate, isUpdate); }
    bool isWaitingForResponse() const;

public slots:
    void onDBChanged(int prop);
    void onTimeoutWaitingForOCPPResponse();

private:
    void dropTimer();
    template <class T> T read(const T& member) const
    {
        QMutexLocker lock(&m_mutex);
        return member;
    }
    template <class T> void write(T& member, const T& value)
    {
        QMutexLocker lock(&m_mutex);
        member = value;
    }

    QPointer<libCommon::ITimer> m_responseTimer;
    iDatabase* m_store = nullptr;
    OCPPEVCertResStatus m_status = OCPP_IDLE;
    QString m_requestPcid;
    QString m_response = QStringLiteral("NO_VALID_RESPONSE");
    std::uint64_t m_requestSessionId = 0;
    bool m_requestIsUpdate = false;
    mutable QMutex m_mutex;
};
