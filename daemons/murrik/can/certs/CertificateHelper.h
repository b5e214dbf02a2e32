#pragma once
// The station's own certificates, their key references and the root CA stores, one set
// per certificate type under the persistence partition; keys live on the PKCS#11 token.
// Also builds signing requests and creates keys through the secure storage.

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

class CSecureStorage;

class CertificateHelper : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString csr READ csr NOTIFY csrChanged)
    Q_PROPERTY(QString v2gHash READ v2gHash NOTIFY v2gPeHashChanged)
    Q_PROPERTY(QString v2gMOHash READ v2gMOHash NOTIFY v2gMOHashChanged)
    Q_PROPERTY(bool isPrivateKeyAvailable READ isPrivateKeyAvailable)
public:
    // Waits of the store and of the key collection; tests shorten them.
    struct Timings
    {
        int consistencySleepMs = 2000;
        int collectAfterStoreMs = 10000;
        int collectAfterKeyFailureMs = 1000;
        int toolTimeoutMs = 30000;
    };
    // The environment variable through which the key tool gets the user PIN.
    static constexpr const char* kPinVariable = "MURRIK_TOKEN_PIN";
    // The first argument of a root hash run: pairs of certificate and CA store paths follow.
    static constexpr const char* kRootHashArgument = "--root-certificate-hashes";

    // The program that computes the root hashes in a short run of its own (given
    // kRootHashArgument), so that OpenSSL never enters this process; empty: hashed here.
    // Set once, before any helper exists.
    static void setRootHashProgram(const QString& program);
    // The root hash run's side: one line per pair, the Base64 hash or empty.
    static int rootHashRun(int argc, char** argv);

    CertificateHelper(CSecureStorage& storage, const QString& csrConfigPath, QObject* parent = nullptr);
    ~CertificateHelper() override;

    void setTimings(const Timings& timings);

    QString csr() const;
    // Empties the last request (announced when it was not empty).
    void clearCsr() { setCsr(QString()); }
    QString v2gHash() const;
    QString v2gMOHash() const;
    bool isPrivateKeyAvailable() const;

    QString x509PublicCertificate(const QString& type) const;
    QString readLeafCertificate(const QString& type) const;
    QString readRootCertificate(const QString& type) const;
    bool storeRootCertificate(const QString& type, const QString& pem);
    bool x509StoreCertificate(const QString& type, const QString& pem);
    void updateV2gPkiChainHash(const QString& type);

    Q_INVOKABLE QString generateCSR(const QString& name, const QString& type, const bool& newPriv);
    QString getCommonName(const QString& koram, const QString& type) const;
    bool initPrivateKey(const QString& type);

    // The files of one type (station paths, resolved under the root); empty where none.
    struct Files
    {
        QString leaf;
        QString key;
        QString rootStore;
        QString exchangeCertificate;
        QString exchangeKey;
        QString csrPrefix;
    };
    static Files filesOf(const QString& type);

public Q_SLOTS:
    void onTriggerGarbageCollection();
    void onLateInit();

Q_SIGNALS:
    void csrChanged();
    void v2gMOHashChanged();
    void v2gPeHashChanged();

private:
    bool consistent(const QString& key, const QString& certificate, int tries) const;
    // The token objects of a key reference read from the path.
    void deleteTokenObjects(const class CByteArray& reference, const QString& path) const;
    bool runKeyTool(const QStringList& arguments) const;
    void setCsr(const QString& text);
    // The root hashes of chain types (empty where none), by the root hash program when set.
    QStringList rootHashes(const QStringList& types) const;
    // Computes and sets the hashes of "v2g-" and "v2g-pub-" among the types; emits the changes.
    void updateRootHashes(const QStringList& types);
    // The hash, computed at a read before the start has set it.
    QString knownHash(QString& field, bool& known, const QString& type) const;
    // Starts a collection in this object's thread after the delay, from any thread.
    void collectLater(int delayMs);
    bool readSubject(const QString& type, const QString& name, struct CSRFields& fields) const;

    CSecureStorage& m_storage;
    QString m_csrConfigPath;
    Timings m_timings;
    mutable QMutex m_stateMutex;
    QString m_csr;
    mutable QString m_v2gHash;
    mutable QString m_v2gMOHash;
    mutable bool m_v2gHashKnown = false;
    mutable bool m_v2gMOHashKnown = false;
    // One hash computation at a time: a read during the start's waits for its result.
    mutable QMutex m_hashMutex;
    QMutex m_keyMutex;
};
