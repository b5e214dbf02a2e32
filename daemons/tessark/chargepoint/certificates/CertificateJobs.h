#pragma once
// The slow calls to the co-processor daemon, made on a worker thread: a signing request with a
// fresh key, and the storage of a signed certificate (an empty one discards the kept key).
// Each job opens its own bus connection and proxy; results leave by queued signals.

#include <QObject>
#include <QRunnable>
#include <QString>

class CGenerateCSRJob : public QObject, public QRunnable
{
    Q_OBJECT
public:
    CGenerateCSRJob(QString commonName, QString prefix);
    void run() override;

signals:
    void sigCSRDataAvailable(QString sCSR, QString prefix);
    void sigCSRGenerationFailed();

private:
    const QString m_commonName;
    const QString m_prefix;
};

class CStoreCertificateJob : public QObject, public QRunnable
{
    Q_OBJECT
public:
    CStoreCertificateJob(QString certificate, QString prefix);
    void run() override;

signals:
    void sigStoreCertSuccess(QString certificatePerfix);
    void sigStoreCertFailure();

private:
    const QString m_certificate;
    const QString m_prefix;
};
