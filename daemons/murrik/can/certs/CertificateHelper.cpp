/*
 * Manages the station's certificates and private keys, from the first key through the signing
 * request to the installed certificate. A request with a new key keeps that key at an exchange
 * path; storing the certificate later checks the pair and renames both over the ones in use. The
 * root hashes of the two V2G chains are cached and computed again after a store. Locks are taken
 * in the order m_keyMutex, m_hashMutex, m_stateMutex, and the last is held just for short field
 * access. Collection of token objects is put off to timers on the object's own thread.
 */
#include "CertificateHelper.h"

#include "keysmith/CByteArray.h"
#include "keysmith/CKeysmith.h"
#include "keysmith/CPkcs11Key.h"
#include "keysmith/CSecureStorage.h"
#include "keysmith/TokenSettings.h"
#include "logwell/DLT_Logs.h"
#include "station/runtime.h"
#include "types/ican/CertificateTypes.h"
#include "libCommon/CForkedProcess.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QProcess>
#include <QSaveFile>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace iCan::CertificateTypes;

namespace {

// Station paths like those in filesOf(); each goes through at() before it is used.
const char* const kKeyTool = "/usr/bin/pkcs11-tool";
const char* const kKeyModule = "/usr/lib/libckteec.so.0";
// As long as this file does not exist, initPrivateKey() generates nothing.
const char* const kFirstBoot = "/media/persistence/firstboot";

// Warnings start with their function's signature, spelled alike whichever compiler built us.
const char* const kPublicSig = "QString CertificateHelper::x509PublicCertificate(const QString&) const";
const char* const kStoreSig = "bool CertificateHelper::x509StoreCertificate(const QString&, const QString&)";
const char* const kCsrSig = "QString CertificateHelper::generateCSR(const QString&, const QString&, const bool&)";
const char* const kInitKeySig = "bool CertificateHelper::initPrivateKey(const QString&)";

// A null entry becomes an empty string, which callers read as "this type has no such file".
QString at(const char* stationPath)
{
    return stationPath ? station::qpath(QString::fromLatin1(stationPath)) : QString();
}

// PEM text as stored: UTF-8 up to the first NUL.
QString readText(const QString& path, bool* opened = nullptr)
{
    // opened tells an unreadable file from an empty one; the returned text is empty for both.
    QFile file(path);
    const bool ok = file.open(QIODevice::ReadOnly);
    if (opened)
        *opened = ok;
    if (!ok)
        return QString();
    QByteArray bytes = file.readAll();
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return QString::fromUtf8(bytes);
}

// Persists the folder's entries (a rename) without flushing every file system.
void syncFolder(const QString& file)
{
    // A rename is an entry in the folder, so the folder itself has to be synced for it to survive
    // a power loss. If it cannot be opened the sync is skipped, and the rename stands all the
    // same.
    const int fd = ::open(QFile::encodeName(QFileInfo(file).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// A type's file, empty for a type without one; a file that cannot be opened is logged.
QString readLogged(const QString& path, const char* failure)
{
    if (path.isEmpty())
        return QString();
    bool opened = false;
    const QString text = readText(path, &opened);
    if (!opened)
        qWarning() << failure << path;
    return text;
}

// Replaces the file in one step: a synced temporary file in its folder renamed over it, so
// a power loss or a failed write leaves either the old or the new content. A caller with
// its own open failure lines asks for no line here.
bool replaceFile(const QString& path, const QByteArray& bytes, bool logOpenFailure = true)
{
    // QSaveFile writes to a temporary file beside the target, and the target changes only in
    // commit(). The folder must exist already, as nothing is created here.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (logOpenFailure)
            qWarning() << "Failed to open:" << path;
        return false;
    }
    if (file.write(bytes) != bytes.size()) {
        qWarning() << "Failed to write file:" << path;
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        qWarning() << "Failed to write file:" << path;
        return false;
    }
    syncFolder(path);
    return true;
}

// rename() replaces an existing target in one step but works only within one file system. The
// exchange files and their targets both lie under /media/persistence.
bool renameOver(const QString& from, const QString& to)
{
    const bool ok = ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
    if (ok)
        syncFolder(to);
    return ok;
}

// A caller's name becomes part of a file name: nothing that leaves the folder. An empty one
// only leaves the prefix.
bool safeName(const QString& name)
{
    // Two dots are refused anywhere, so "a..b" fails as well as "../a". An empty name passes.
    return !name.contains(QLatin1Char('/')) && !name.contains(QChar(0)) && !name.contains(QStringLiteral(".."));
}

// The Base64 of the SHA-1 of the root the certificate chains up to, at most 100 issuer steps
// through the store; empty when there is none.
QByteArray rootHashOf(const char* certificate, const char* store)
{
    // The limit of 100 steps also ends the walk when issuers in the store refer to each other in a
    // circle.
    QByteArray digest;
    if (!CKeysmith::CalcROOTCertificateHash(certificate, store, digest, "SHA1", 100, nullptr))
        return QByteArray();
    return digest.toBase64();
}

// One value for the whole process, whichever instance asks. While it is empty, rootHashes()
// computes in this process.
QString& rootHashProgram()
{
    static QString program;
    return program;
}

} // namespace

// An unknown type gives a Files with every path empty. CERTTYPE_V2GPE20 has a leaf and a store but
// no key, exchange or request paths, so code that needs one of those must check for an empty
// string.
CertificateHelper::Files CertificateHelper::filesOf(const QString& type)
{
    struct Row
    {
        const QString& type;
        const char* leaf;
        const char* key;
        const char* store;
        const char* exchangeCert;
        const char* exchangeKey;
        const char* csr;
    };
    static const Row rows[] = {
        {CERTTYPE_V2GPE, "/media/persistence/secrets/V2GPE/v2g_x509.encr",
         "/media/persistence/secrets/V2GPE/v2g_privatekey.encr",
         "/media/persistence/secrets/V2GPE/rootcert/x509_ca_store.pem", "/media/persistence/tempkeypath/v2gpe_x509.encr",
         "/media/persistence/tempkeypath/v2gpe_privatekey.encr", "/tmp/uds_v2g_csr_"},
        {CERTTYPE_V2GPUB, "/media/persistence/secrets/V2GPUB/v2g_x509.encr",
         "/media/persistence/secrets/V2GPUB/v2g_privatekey.encr",
         "/media/persistence/secrets/V2GPUB/rootcert/x509_ca_store.pem",
         "/media/persistence/tempkeypath/v2gpub_x509.encr", "/media/persistence/tempkeypath/v2gpub_privatekey.encr",
         "/tmp/uds_v2gpub_csr_"},
        {CERTTYPE_BACKEND, "/media/persistence/secrets/backend/backend_x509.encr",
         "/media/persistence/secrets/backend/backend_privatekey.encr",
         "/media/persistence/secrets/backend/rootcert/x509_ca_store.pem",
         "/media/persistence/tempkeypath/backend_x509.encr", "/media/persistence/tempkeypath/backend_privatekey.encr",
         "/tmp/uds_backend_csr_"},
        {CERTTYPE_OCPP, "/media/persistence/secrets/ocpp/ocpp_x509.encr",
         "/media/persistence/secrets/ocpp/ocpp_privatekey.encr",
         "/media/persistence/secrets/ocpp/rootcert/x509_ca_store.pem", "/media/persistence/tempkeypath/ocpp_x509.encr",
         "/media/persistence/tempkeypath/ocpp_privatekey.encr", "/tmp/uds_ocpp_csr_"},
        {CERTTYPE_OCPP20, "/media/persistence/secrets/ocpp-20/ocpp_20_x509.encr",
         "/media/persistence/secrets/ocpp-20/ocpp_20_privatekey.encr",
         "/media/persistence/secrets/ocpp-20/rootcert/x509_20_ca_store.pem",
         "/media/persistence/tempkeypath/ocpp_20_x509.encr", "/media/persistence/tempkeypath/ocpp_20_privatekey.encr",
         "/tmp/uds_ocpp20_csr_"},
        {CERTTYPE_V2GPE20, "/media/persistence/secrets/V2G20/v2g20pe_x509.encr", nullptr,
         "/media/persistence/secrets/V2G20/v2g20_ca_store.pem", nullptr, nullptr, nullptr},
    };
    // The rows keep the plain station paths, and at() maps them anew on each call.
    for (const Row& row : rows)
        if (row.type == type)
            return {at(row.leaf), at(row.key), at(row.store), at(row.exchangeCert), at(row.exchangeKey),
                    row.csr ? at(row.csr) : QString()};
    return {};
}

CertificateHelper::CertificateHelper(CSecureStorage& storage, const QString& csrConfigPath, QObject* parent)
    : QObject(parent), m_storage(storage), m_csrConfigPath(csrConfigPath)
{
    // Runs once the event loop of this object's thread turns, so the constructor does not wait for
    // key generation, and setTimings() can still be called before it.
    QTimer::singleShot(0, this, &CertificateHelper::onLateInit);
}

CertificateHelper::~CertificateHelper() = default;

void CertificateHelper::setTimings(const Timings& timings)
{
    m_timings = timings;
}

QString CertificateHelper::csr() const
{
    QMutexLocker lock(&m_stateMutex);
    return m_csr;
}

QString CertificateHelper::v2gHash() const
{
    return knownHash(m_v2gHash, m_v2gHashKnown, CERTTYPE_V2GPE);
}

QString CertificateHelper::v2gMOHash() const
{
    return knownHash(m_v2gMOHash, m_v2gMOHashKnown, CERTTYPE_V2GPUB);
}

// Computes a hash on first use and then returns the kept one. m_hashMutex is held throughout, so a
// second caller waits and finds the value known instead of starting another run. An empty result
// counts as known too: it stays until updateRootHashes() replaces it. No change signal is sent
// from here.
QString CertificateHelper::knownHash(QString& field, bool& known, const QString& type) const
{
    QMutexLocker hashing(&m_hashMutex);
    {
        // Held for the look-up alone. Keeping it during the computation would block csr() for as
        // long as the hash program runs.
        QMutexLocker lock(&m_stateMutex);
        if (known)
            return field;
    }
    const QString value = rootHashes({type}).value(0);
    QMutexLocker lock(&m_stateMutex);
    field = value;
    known = true;
    return field;
}

bool CertificateHelper::isPrivateKeyAvailable() const
{
    // Asks for the keys of three types only; those of CERTTYPE_V2GPUB and CERTTYPE_OCPP20 do not
    // count.
    return QFileInfo::exists(filesOf(CERTTYPE_V2GPE).key) && QFileInfo::exists(filesOf(CERTTYPE_BACKEND).key)
        && QFileInfo::exists(filesOf(CERTTYPE_OCPP).key);
}

QString CertificateHelper::x509PublicCertificate(const QString& type) const
{
    if (type != CERTTYPE_BACKEND && type != CERTTYPE_V2GPE && type != CERTTYPE_OCPP && type != CERTTYPE_OCPP20
        && type != CERTTYPE_V2GPUB) {
        qWarning() << kPublicSig << "unknown type.";
        return QString();
    }
    // Unlike readLeafCertificate(), this logs nothing when the file cannot be opened and gives an
    // empty string.
    return readText(filesOf(type).leaf);
}

QString CertificateHelper::readLeafCertificate(const QString& type) const
{
    return readLogged(filesOf(type).leaf, "Failed to open leaf certificate:");
}

QString CertificateHelper::readRootCertificate(const QString& type) const
{
    return readLogged(filesOf(type).rootStore, "Failed to open:");
}

// Returns true once the new store is in place, whether or not a hash could be computed from it. An
// unknown type is refused without a log line.
bool CertificateHelper::storeRootCertificate(const QString& type, const QString& pem)
{
    if (type != CERTTYPE_V2GPE && type != CERTTYPE_V2GPUB && type != CERTTYPE_OCPP && type != CERTTYPE_OCPP20
        && type != CERTTYPE_BACKEND)
        return false;
    const QString path = filesOf(type).rootStore;
    // PEM is ASCII, so the Latin-1 bytes written here read back unchanged as UTF-8.
    if (!replaceFile(path, pem.toLatin1()))
        return false;
    updateV2gPkiChainHash(type);
    return true;
}

void CertificateHelper::updateV2gPkiChainHash(const QString& type)
{
    updateRootHashes({type});
}

// Recomputes the hashes of the V2G types in the list and signals those that changed. Other types
// are dropped first, so storing a backend or OCPP root starts no hash run.
void CertificateHelper::updateRootHashes(const QStringList& types)
{
    QStringList chains;
    for (const QString& type : types)
        if (type == CERTTYPE_V2GPE || type == CERTTYPE_V2GPUB)
            chains << type;
    if (chains.isEmpty())
        return;
    QList<void (CertificateHelper::*)()> changed;
    {
        // Same lock order as in knownHash(). The slow computation runs under this lock alone, and
        // m_stateMutex is taken after it, just to store the values.
        QMutexLocker hashing(&m_hashMutex);
        const QStringList values = rootHashes(chains);
        QMutexLocker lock(&m_stateMutex);
        for (int i = 0; i < chains.size(); ++i) {
            const bool pe = chains.at(i) == CERTTYPE_V2GPE;
            QString& field = pe ? m_v2gHash : m_v2gMOHash;
            (pe ? m_v2gHashKnown : m_v2gMOHashKnown) = true;
            // A field not computed before is empty, so the first hash found counts as a change,
            // while a first result that is empty sends no signal.
            if (field != values.at(i)) {
                field = values.at(i);
                changed << (pe ? &CertificateHelper::v2gPeHashChanged : &CertificateHelper::v2gMOHashChanged);
            }
        }
    }
    // Outside the locks: a receiver may read the hashes at once.
    for (void (CertificateHelper::*notify)() : changed)
        Q_EMIT(this->*notify)();
}

void CertificateHelper::setRootHashProgram(const QString& program)
{
    rootHashProgram() = program;
}

// The far side of rootHashes(): takes certificate and store paths in pairs after the program name
// and the mode argument, so argc is even. Two pairs make argc 6, handled at i = 2 and 4. Each pair
// prints one line, blank if there is no hash, so the reader can match lines by position.
int CertificateHelper::rootHashRun(int argc, char** argv)
{
    if (argc < 2 || argc % 2 != 0)
        return 2;
    for (int i = 2; i + 1 < argc; i += 2)
        std::printf("%s\n", rootHashOf(argv[i], argv[i + 1]).constData());
    // A failed flush must show in the exit code, or the parent could take cut-off output for
    // complete.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

// Returns one entry for each type, in the given order and empty where there is no hash. Both
// callers hold m_hashMutex, which keeps runs from overlapping.
QStringList CertificateHelper::rootHashes(const QStringList& types) const
{
    QStringList hashes;
    QList<int> pending;
    QStringList arguments{QLatin1String(kRootHashArgument)};
    for (const QString& type : types) {
        hashes << QString();
        const Files files = filesOf(type);
        // A station without the certificate yet runs nothing.
        if (!QFileInfo(files.leaf).isFile())
            continue;
        pending << hashes.size() - 1;
        arguments << files.leaf << files.rootStore;
    }
    bool done = pending.isEmpty();
    // Parsing the certificates and building the chains loads OpenSSL, which stays with the
    // process that loaded it (4 MiB at idle): a short run of the program does it instead.
    if (!done && !rootHashProgram().isEmpty()) {
        libCommon::CForkedProcess run;
        run.start(rootHashProgram(), arguments);
        const bool finished = run.waitForFinished(m_timings.toolTimeoutMs);
        // What the run wrote to its error channel is passed on to this process's log, even if the
        // run succeeded.
        for (const QByteArray& line : run.readAllStandardError().split('\n'))
            if (!line.isEmpty())
                qWarning().noquote() << QString::fromLocal8Bit(line);
        // Every line ends with a newline, so splitting gives one extra empty part: two hashes make
        // three parts. Any other count is treated as a failed run.
        const QList<QByteArray> lines = run.readAllStandardOutput().split('\n');
        if (finished && run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0
            && lines.size() == pending.size() + 1) {
            for (int i = 0; i < pending.size(); ++i)
                hashes[pending.at(i)] = QString::fromLatin1(lines.at(i));
            done = true;
        } else {
            qWarning() << "[CertificateHelper]" << "root hash run failed:" << run.errorString()
                       << "exit code" << run.exitCode() << "- hashing here";
            // A run past its time limit is ended and waited for before the local process object
            // goes out of scope.
            if (!finished) {
                run.kill();
                run.waitForFinished(1000);
            }
        }
    }
    // Reached with work left if no program is set or its run failed; the hashes are then computed
    // in this process.
    for (int i = 0; !done && i < pending.size(); ++i) {
        const QString& type = types.at(pending.at(i));
        const Files files = filesOf(type);
        hashes[pending.at(i)] = QString::fromLatin1(
            rootHashOf(QFile::encodeName(files.leaf).constData(), QFile::encodeName(files.rootStore).constData()));
    }
    // A type without a certificate file has an empty hash as well, so it is logged here too.
    for (const QString& hash : hashes)
        if (hash.isEmpty())
            qWarning() << "void CertificateHelper::updateV2gPkiChainHash(const QString&)"
                       << "Failed to calculate the privates chain hash.";
    return hashes;
}

// Tries the check up to the given number of times and stops at the first success. It blocks the
// calling thread for one pause per try, so even an immediate success costs one pause and three
// failures cost three.
bool CertificateHelper::consistent(const QString& key, const QString& certificate, int tries) const
{
    bool ok = false;
    for (int i = 0; i < tries && !ok; ++i) {
        ok = m_storage.CheckKeyConsistency(QFile::encodeName(key).constData(),
                                           QFile::encodeName(certificate).constData());
        // The token settles after a key operation; the pause follows every try.
        QThread::msleep(ulong(m_timings.consistencySleepMs));
    }
    return ok;
}

// Installs a certificate in two stages. It is written to the exchange path and checked against its
// key, and only a matching pair replaces the files in use. A mismatch leaves the installed key and
// certificate untouched. The method can pause up to six times, so it should not run on a thread
// that has to stay responsive.
bool CertificateHelper::x509StoreCertificate(const QString& type, const QString& pem)
{
    if (type != CERTTYPE_BACKEND && type != CERTTYPE_V2GPE && type != CERTTYPE_OCPP && type != CERTTYPE_OCPP20
        && type != CERTTYPE_V2GPUB) {
        qWarning() << "[x509StoreCert]" << "Unknown certificate type: " + type;
        qWarning() << kStoreSig << "unknown type.";
        return false;
    }
    // Held to the end, so that neither key generation nor garbage collection sees the files
    // halfway through the exchange.
    QMutexLocker lock(&m_keyMutex);
    const Files files = filesOf(type);
    // An exchange key exists when generateCSR() made one for the request, and the new certificate
    // then belongs to that key. Without one it has to fit the key already in use.
    const bool exchangeKey = QFileInfo::exists(files.exchangeKey);
    const QString keyToUse = exchangeKey ? files.exchangeKey : files.key;
    bool result = false;

    // Clears what an interrupted earlier store may have left, so the check below cannot run
    // against an old certificate.
    QFile::remove(files.exchangeCertificate);
    QDir().mkpath(QFileInfo(files.exchangeCertificate).absolutePath());
    if (!replaceFile(files.exchangeCertificate, pem.toUtf8(), false)) {
        qWarning() << "[x509StoreCert]" << "Failed to open temporary certificate file: " + files.exchangeCertificate;
        qWarning() << kStoreSig << "failed to open file." << files.exchangeCertificate;
    } else if (!consistent(keyToUse, files.exchangeCertificate, 3)) {
        qWarning() << "[x509StoreCert]" << "Initial key consistency check failed for " + type + " certificate";
        qWarning() << kStoreSig << "not consistent.";
        if (exchangeKey) {
            qWarning() << "Delete temporary private key." << files.exchangeKey;
            // A key that does not fit is dropped, so the next request with newPriv generates
            // another instead of reusing it. Only the file goes here; a collection is scheduled at
            // the end.
            QFile::remove(files.exchangeKey);
        }
        QFile::remove(files.exchangeCertificate);
    } else {
        QDir().mkpath(QFileInfo(files.key).absolutePath());
        if (!exchangeKey) {
            qInfo() << "Reused old private key, not copy needed";
        } else {
            // The old reference is read first; its token objects go only once the new
            // reference has replaced it. No old reference reads as one that does not load.
            CByteArray oldReference(true);
            oldReference.AppendFileContent(QFile::encodeName(files.key).constData(), true);
            // The key goes first and the certificate after it. Once this rename has succeeded the
            // old reference exists only in memory, which is why it was read before.
            if (renameOver(files.exchangeKey, files.key)) {
                deleteTokenObjects(oldReference, files.key);
            } else {
                qWarning() << "[x509StoreCert]"
                           << "Failed to rename private key from " + files.exchangeKey + " to " + files.key;
                qWarning() << kStoreSig << "Failed renaming temporary private key" << files.exchangeKey
                           << "  to its secure location" << files.key;
            }
        }
        if (!renameOver(files.exchangeCertificate, files.leaf)) {
            qWarning() << "[x509StoreCert]"
                       << "Failed to rename certificate from " + files.exchangeCertificate + " to " + files.leaf;
            qWarning() << kStoreSig << "Failed renaming tempory x509 certificate " << files.exchangeCertificate
                       << "to its secure localtion" << files.leaf;
        }
        // The files now in place are checked again as a pair, and this check decides the result;
        // the renames above only log their failures.
        result = consistent(files.key, files.leaf, 3);
        if (!result) {
            qWarning() << "[x509StoreCert]" << "Final key consistency check failed for " + type + " certificate";
            qWarning() << kStoreSig << "not consistent after coping.";
        }
    }
    // Runs after a failed store too, where an unchanged hash sends no signal. m_keyMutex is still
    // held, so a directly connected receiver must not call a method that takes it.
    updateV2gPkiChainHash(type);
    collectLater(m_timings.collectAfterStoreMs);
    return result;
}

// The key file holds a JSON reference to a key in the token, not the key itself. The id in it,
// written as hex (bytes 0A FF become 0aff), selects the private and the public object, each
// deleted by its own run of the tool. If the reference does not load, nothing is deleted.
void CertificateHelper::deleteTokenObjects(const CByteArray& reference, const QString& path) const
{
    keysmith::CPkcs11Key key;
    if (!keysmith::CPkcs11Key::LoadFromJSON(reference, key)) {
        qWarning("[CertificateHelper] Failed to load key from %s", qPrintable(path));
        return;
    }
    const QString id = QString::fromLatin1(key.id.toHex());
    for (const char* kind : {"privkey", "pubkey"})
        runKeyTool({QStringLiteral("--module"), at(kKeyModule), QStringLiteral("--slot"), QStringLiteral("0"),
                    QStringLiteral("--delete-object"), QStringLiteral("--id"), id, QStringLiteral("--type"),
                    QString::fromLatin1(kind), QStringLiteral("--pin"),
                    QStringLiteral("env:") + QLatin1String(kPinVariable)});
}

bool CertificateHelper::runKeyTool(const QStringList& arguments) const
{
    libCommon::CForkedProcess tool;
    // The PIN travels only in the child's environment, never on its command line.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The tool is told the variable's name through the env: form of its --pin option.
    env.insert(QLatin1String(kPinVariable), QString::fromLatin1(keysmith::UserPin()));
    tool.setProcessEnvironment(env);
    tool.start(at(kKeyTool), arguments);
    // Also false when the tool could not be started at all, in which case errorString() gives the
    // cause.
    if (!tool.waitForFinished(m_timings.toolTimeoutMs)) {
        qWarning() << "[CertificateHelper]" << "key tool did not finish" << tool.errorString();
        tool.kill();
        tool.waitForFinished(1000);
        return false;
    }
    // Both tests are needed, because the exit code means nothing after a crash.
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

// May be called from any thread. A timer needs the event loop of the thread it is started on, so
// the start is queued to this object's own thread. Calls are not merged: each one brings its own
// collection.
void CertificateHelper::collectLater(int delayMs)
{
    QMetaObject::invokeMethod(
        this,
        [this, delayMs] {
            QTimer::singleShot(delayMs, Qt::CoarseTimer, this, &CertificateHelper::onTriggerGarbageCollection);
        },
        Qt::QueuedConnection);
}

void CertificateHelper::onTriggerGarbageCollection()
{
    // Waits for a store or a key generation in progress, so the list is not taken while key files
    // are being moved or created.
    QMutexLocker lock(&m_keyMutex);
    QList<QFileInfo> keys;
    for (const char* folder : {"/media/persistence/secrets/", "/media/persistence/tempkeypath/"}) {
        QDirIterator it(at(folder), QDir::Files | QDir::Dirs | QDir::NoSymLinks | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            // Matches by the end of the path, which covers the keys of all types in both folders,
            // such as v2g_privatekey.encr and backend_privatekey.encr.
            if (it.fileInfo().absoluteFilePath().endsWith(QStringLiteral("privatekey.encr")))
                keys.append(it.fileInfo());
        }
    }
    m_storage.CollectGarbage(keys);
}

void CertificateHelper::setCsr(const QString& text)
{
    {
        // The lock ends before the signal, so a receiver can call csr() at once. An unchanged text
        // sends no signal.
        QMutexLocker lock(&m_stateMutex);
        if (m_csr == text)
            return;
        m_csr = text;
    }
    Q_EMIT csrChanged();
}

// Fills the request's subject from the type's object in the configuration. An unreadable file,
// invalid JSON and a type that is not listed all return false, and generateCSR() reports them
// alike.
bool CertificateHelper::readSubject(const QString& type, const QString& name, CSRFields& fields) const
{
    QFile file(m_csrConfigPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    // A member of another JSON type is an empty subject, which the request then refuses.
    if (!doc.isObject() || doc.object().isEmpty() || !doc.object().contains(type))
        return false;
    const QJsonObject subject = doc.object().value(type).toObject();
    const auto text = [&subject](const char* member) { return subject.value(QLatin1String(member)).toString().toLatin1(); };
    // Every %1 in the template is replaced: "Station-%1" with the name "42" becomes "Station-42".
    fields.CommonName = subject.value(QLatin1String("CommonName")).toString().replace(QStringLiteral("%1"), name).toLatin1();
    fields.Country = text("Country");
    fields.State = text("StateOrProvince");
    fields.Locality = text("Locality");
    fields.Organization = text("Organization");
    fields.OrganizationalUnit = text("OrganizationUnit");
    fields.ExtendedKeyUsage = text("ExtendedKeyUsage");
    // Without this member, or if it is not an array, the loop has nothing to add and the list
    // stays as it was.
    for (const QJsonValue& dc : subject.value(QLatin1String("DomainComponents")).toArray())
        fields.DomainComponents.append(dc.toString().toLatin1());
    return true;
}

// Returns the request as PEM text or, on failure, a message in its place, and puts the same text
// into the csr property. A caller therefore has to look at the text to tell success from failure.
// With newPriv the key is created at the exchange path and waits there for x509StoreCertificate();
// the key in use is not touched.
QString CertificateHelper::generateCSR(const QString& name, const QString& type, const bool& newPriv)
{
    static const QString kMissingConfig = QStringLiteral("csr generation failed due to missing config file");
    static const QString kFailed = QStringLiteral("csr generation failed");
    CSRFields fields;
    QString result;
    if (!readSubject(type, name, fields)) {
        qWarning() << "[CertificateHandler] csr generation failed due to missing config file" << m_csrConfigPath;
        result = kMissingConfig;
    } else {
        const Files files = filesOf(type);
        QString csrPath;
        QString keyPath;
        if (files.csrPrefix.isEmpty()) {
            qWarning() << kCsrSig << "unknown csr type.";
        } else if (safeName(name)) {
            // For CERTTYPE_V2GPE and the name "A1" the file is /tmp/uds_v2g_csr_A1.pem under the
            // station's root. A refused name leaves both paths empty, which leads to the failure
            // text below.
            csrPath = files.csrPrefix + name + QStringLiteral(".pem");
            keyPath = newPriv ? files.exchangeKey : files.key;
        }
        bool keyReady = !keyPath.isEmpty();
        if (keyReady && !newPriv) {
            qWarning() << kCsrSig << "no new private key generated.";
        } else if (keyReady && QFileInfo::exists(keyPath)) {
            // A temporary key left by an earlier request is used again, so repeated requests do
            // not add further keys to the token.
            qInfo() << "reuse temporary private key.";
        } else if (keyReady) {
            QMutexLocker lock(&m_keyMutex);
            QDir().mkpath(QFileInfo(keyPath).absolutePath());
            if (!m_storage.GenerateNewKey(QFile::encodeName(keyPath).constData(), nullptr, true,
                                          type.toLatin1().constData())) {
                qCritical() << "failed to generate private key, trigger garbage collection!";
                // A reference left by the failed attempt would pass for a reusable key on the next
                // request.
                QFile::remove(keyPath);
                collectLater(m_timings.collectAfterKeyFailureMs);
                keyReady = false;
            }
        }
        // keyReady is tested first, so no request is attempted with an empty path or a key that
        // was not generated.
        if (keyReady
            && m_storage.CreateCSR(fields, QFile::encodeName(keyPath).constData(),
                                   QFile::encodeName(csrPath).constData())) {
            bool opened = false;
            const QString text = readText(csrPath, &opened);
            if (!QFileInfo::exists(csrPath)) {
                qWarning() << csrPath << "does not exist. generate csr before proceeding further";
                result = QStringLiteral("%1 not existing!").arg(csrPath);
            } else if (!opened) {
                qWarning() << csrPath << "could not be opened to read csr data. Check access rights";
                result = QStringLiteral("bad access permissions");
            } else {
                QMutexLocker lock(&m_stateMutex);
                // Makes setCsr() below see a difference, so a successful request is signalled even
                // if its text equals the previous one.
                m_csr.clear();
                result = text;
            }
        } else {
            qWarning() << "[CertificateHandler] csr generation failed";
            result = kFailed;
            // Only the exchange key is discarded, and that includes one reused from an earlier
            // request. With newPriv false the path is the key in use, which must survive a failed
            // request.
            if (newPriv && !keyPath.isEmpty())
                m_storage.DeleteKeyAndDestroyObjects(QFile::encodeName(keyPath).constData());
        }
    }
    // Called after the block that locked m_stateMutex, because setCsr() takes the same mutex and
    // it is not recursive.
    setCsr(result);
    return result;
}

// Builds the common name with the same %1 replacement as readSubject(). Whenever the configuration
// offers no usable template, koram comes back unchanged, so the result gives no sign of a failure
// beyond the log.
QString CertificateHelper::getCommonName(const QString& koram, const QString& type) const
{
    QFile file(m_csrConfigPath);
    if (!file.exists()) {
        qWarning() << "missing" << m_csrConfigPath;
        return koram;
    }
    if (!file.open(QIODevice::ReadOnly))
        return koram;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    if (!doc.isObject()) {
        qWarning() << "no object";
        return koram;
    }
    if (doc.object().isEmpty()) {
        qWarning() << "empty object";
        return koram;
    }
    const QJsonValue entry = doc.object().value(type);
    if (!entry.isObject()) {
        qWarning() << "no object named " << type;
        return koram;
    }
    const QJsonValue commonName = entry.toObject().value(QLatin1String("CommonName"));
    if (!commonName.isString())
        return koram;
    return commonName.toString().replace(QStringLiteral("%1"), koram);
}

// Returns true only if a key was generated by this call. False therefore also covers the ordinary
// case of a key that already exists, which is left as it is.
bool CertificateHelper::initPrivateKey(const QString& type)
{
    if (!QFileInfo::exists(at(kFirstBoot))) {
        qWarning() << kInitKeySig << "firstboot not done yet, no private keys generated.";
        return false;
    }
    if (type != CERTTYPE_V2GPE && type != CERTTYPE_BACKEND && type != CERTTYPE_OCPP && type != CERTTYPE_V2GPUB
        && type != CERTTYPE_OCPP20) {
        qWarning() << "unknown csr type.";
        return false;
    }
    const QString path = filesOf(type).key;
    qInfo() << "key path: " << path;
    const QFileInfo info(path);
    if (info.exists()) {
        qInfo() << " Private key for " << type << " exists with size" << info.size();
        return false;
    }
    if (!QDir().mkpath(info.absolutePath()))
        qWarning() << "failed to create folder:" << info.absolutePath();
    // Keeps the generation apart from a certificate store or a garbage collection running on
    // another thread.
    QMutexLocker lock(&m_keyMutex);
    const bool ok =
        m_storage.GenerateNewKey(QFile::encodeName(path).constData(), nullptr, false, type.toLatin1().constData());
    qInfo() << "GenerateNewKey for " << type << (ok ? " Succeeded" : " Failed");
    return ok;
}

void CertificateHelper::onLateInit()
{
    // CERTTYPE_V2GPUB gets no key here, although initPrivateKey() would accept it.
    for (const QString& type : {CERTTYPE_BACKEND, CERTTYPE_V2GPE, CERTTYPE_OCPP, CERTTYPE_OCPP20})
        initPrivateKey(type);
    // Both types go in one call, so a single run of the hash program serves both chains.
    updateRootHashes({CERTTYPE_V2GPE, CERTTYPE_V2GPUB});
}
