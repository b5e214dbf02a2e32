#pragma once
// A co-processor daemon on the private bus, as far as its certificates go: "generateCSR" makes
// a real key and CSR per type with the openssl command (or answers empty, or late, on
// demand), "storeCertificate" and "storeRootCertificate" write the daemon's files under the
// scratch root. It serves from a thread of its own, so a caller that blocks on it is answered.

#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

class QThread;

namespace certpeer {

class CoprocessorCertificates : public QObject
{
    Q_OBJECT
public:
    CoprocessorCertificates();
    ~CoprocessorCertificates() override;

    // Takes the daemon's name on the bus; false when the bus refused.
    bool start();
    // Leaves or rejoins the bus under the daemon's name.
    void setRegistered(bool registered);

    // Also ends a wait under way once the new delay has passed.
    void setCsrDelayMs(int ms) { m_csrDelayMs = ms; }
    void setEmptyCsr(bool empty) { m_emptyCsr = empty; }
    void setStoreResult(bool ok) { m_storeResult = ok; }

    // Every call as "<method> <type>" ("<method> <type> empty" for an empty text), in order.
    QStringList calls() const;
    void clearCalls();
    // The PEM of the last CSR made for a type.
    QString lastCsr(const QString& type) const;

    // The daemon's files by type prefix; empty for a type it does not know.
    static QString certificateFile(const QString& type);
    static QString rootStoreFile(const QString& type);

public slots:
    QString generateCSR(const QString& name, const QString& type, bool newPriv);
    bool storeCertificate(const QString& type, const QString& x509);
    bool storeRootCertificate(const QString& type, const QString& x509);

private:
    void record(const QString& line);

    std::unique_ptr<QThread> m_thread;
    QObject* m_adaptor = nullptr;
    QString m_connectionName;
    std::atomic<int> m_csrDelayMs{0};
    std::atomic<bool> m_emptyCsr{false};
    std::atomic<bool> m_storeResult{true};
    mutable QMutex m_mutex;
    QStringList m_calls;
    QMap<QString, QString> m_csrs;
};

} // namespace certpeer
