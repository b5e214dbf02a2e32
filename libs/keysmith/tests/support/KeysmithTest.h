#pragma once
// Shared pieces of the keysmith tests: a SoftHSM token of its own in a
// scratch directory, and running outside tools.

#include "keysmith/CByteArray.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <ostream>

// Readable Qt texts in test failure messages.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << '[' << list.join(QStringLiteral(" | ")).toStdString() << ']';
}

namespace stationtest {
class ScratchRoot;
}

namespace keysmithtest {

// The test bytes as the library's buffer, and a buffer's bytes back.
inline CByteArray buffer(const QByteArray& bytes)
{
    CByteArray out;
    out.Append(bytes.constData(), unsigned(bytes.size()));
    return out;
}
inline QByteArray text(const CByteArray& b)
{
    return QByteArray(b.Chars(), int(b.Length()));
}

// A scratch station root with a fresh SoftHSM token labelled "keysmith" and a random user
// PIN in the PIN file. SOFTHSM2_CONF points at it; set up before the module is loaded.
class SoftHsmToken
{
public:
    explicit SoftHsmToken(const QString& label = QStringLiteral("keysmith"));
    ~SoftHsmToken();
    bool ok() const { return m_ok; }
    const QByteArray& pin() const { return m_pin; }
    QString dir() const;
    // Another token in the same store (another slot).
    bool addToken(const QString& label) const;
    stationtest::ScratchRoot& root() { return *m_root; }

private:
    std::unique_ptr<stationtest::ScratchRoot> m_root;
    QByteArray m_pin;
    bool m_ok = false;
};

// Writes a PIN file into the current station root (STATION_ROOT).
bool writePinFile(const QByteArray& pin);

// Runs a tool; returns its exit code (-1 when it did not run) and its stdout+stderr.
int run(const QString& program, const QStringList& arguments, QByteArray* output = nullptr,
        const QStringList& extraEnv = {});

// An OpenSSL configuration for outside tools that points the PKCS#11 engine at SoftHSM;
// returns "OPENSSL_CONF=<file>" for run()'s environment.
QString engineConfigEnv(const QString& dir);

QString softHsmModule();
QString pkcs11EngineSo();

// The id of the engine that the process's configured engine loads as now (through
// LoadAndInitEngine, its reference released again); empty when none loads.
QByteArray loadedEngineId();

// Makes the token's root look like a station with the trusted-execution key store: the SoftHSM
// module where the platform's PKCS#11 module lives, and "useoptee" on the kernel command line
// (the given line, or a plain one).
void useSoftHsmAsPlatformModule(SoftHsmToken& token, const QByteArray& cmdline = QByteArray());

} // namespace keysmithtest
