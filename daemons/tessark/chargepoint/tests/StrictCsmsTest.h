#pragma once
// One strict npm CSMS per test suite; each test's station has an identity of its own, and a
// test fails on every schema failure the CSMS saw for that identity.

#include "ChargePointFixture.h"
#include "NodePeer.h"

namespace cptest {

template <typename Suite>
class StrictCsmsTest : public ChargePointTest
{
protected:
    // The script's path from the source root.
    static void StartCsms(const char* script)
    {
        csms = new csmstest::NodePeer(QString::fromLatin1(script));
        port = csms->port();
    }
    static void TearDownTestSuite()
    {
        delete csms;
        csms = nullptr;
    }

    // The next line of this station that starts with the prefix, without the identity.
    QString line(const QString& prefix, int timeoutMs = 10000)
    {
        const QString lead = identity + QLatin1Char(' ');
        return csms->waitForLine(lead + prefix, timeoutMs).mid(lead.size());
    }
    QString line(const char* prefix, int timeoutMs = 10000) { return line(QLatin1String(prefix), timeoutMs); }

    void TearDown() override
    {
        if (csms) {
            const QStringList failures = csms->failures().filter(identity + QLatin1Char(' '));
            EXPECT_TRUE(failures.isEmpty()) << qPrintable(failures.join('\n'));
        }
        ChargePointTest::TearDown();
    }

    static inline csmstest::NodePeer* csms = nullptr;
    static inline QString port;
    QString identity;
};

} // namespace cptest
