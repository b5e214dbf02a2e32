/*
 * Runs a ciCanApplication inside the test process: input goes in through notify() and its
 * wrappers, and what the application emits is recorded in the lists at the end of the fixture.
 * SetUp() clears state that outlives a single object, writes the version file and then calls
 * make(). The recording lambdas hold the fixture's address, so TearDown() destroys the application
 * while those lists still exist.
 */
#pragma once
// The application driven directly: the test plays the dispatcher and the CAN side, the
// EEPROM controller is the real one, "/Version.txt" sits in the scratch root.

#include "ican/ciCanApplication.h"

#include "core/cM4EEPROMController.h"
#include "frames/M4Payloads.h"
#include "frames/MessageTypes.h"

#include "station/runtime.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <memory>

namespace icantest {

inline QString versionFile()
{
    return station::qpath(QStringLiteral("/Version.txt"));
}

inline void writeVersionFile(const QByteArray& content)
{
    // A directory may stand at the file's path, left by a test that wanted the file unreadable;
    // opening for writing would then fail.
    QDir(versionFile()).removeRecursively();
    QFile out(versionFile());
    // A failed ASSERT leaves this helper but not its caller, so SetUp() would still go on to
    // make().
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(content);
}

struct Sent
{
    quint32 signal;
    quint64 value;
    bool ready;
};

class Application : public ::testing::Test
{
protected:
    // Timings short enough for tests; the start-up timer is driven by hand.
    static ciCanApplication::Timings fast()
    {
        ciCanApplication::Timings t;
        // One hour, so the timer cannot fire within a test.
        t.initMs = 3600000;
        t.touchButtonMs = 100;
        t.swVersionRetryMs = 0;
        t.sleepRetryMs = 10;
        return t;
    }

    void SetUp() override
    {
        stationtest::stationWithoutBus();
        // Called on the class rather than an object, so what it clears would carry over from the
        // previous test in the process.
        ciCanApplication::clearHandshakeFinished();
        writeVersionFile("build 42\nK0415\n1.2.3\n");
        make();
    }

    void make()
    {
        // The application holds a plain pointer to the controller, so it has to go before the
        // controller is replaced.
        application.reset();
        // No connection of this name was ever opened, so Qt returns a disconnected one and no bus
        // is needed.
        eeprom = std::make_unique<cM4EEPROMController>(QDBusConnection(QStringLiteral("murrik-ican-test-none")));
        application = std::make_unique<ciCanApplication>(nullptr, nullptr, eeprom.get());
        application->setTimings(fast());
        QObject::connect(application.get(), &ciCanApplication::sendM4Message, [this](CTTYMessage m) { sent.append(m); });
        QObject::connect(application.get(), &ciCanApplication::sigSetDTC,
                         [this](int32_t code, bool active, QString text, bool) {
                             // The code is written in hex and the flag as 0 or 1: code 26, active,
                             // text "x" gives "1a 1 x".
                             dtcs << QStringLiteral("%1 %2 %3").arg(code, 0, 16).arg(active).arg(text);
                         });
        QObject::connect(application.get(), &ciCanApplication::sigSendingToICAN,
                         [this](ICAN_SIGNAME_TYP s, quint64 v, bool r) { can.push_back({quint32(s), v, r}); });
        QObject::connect(eeprom.get(), &cM4EEPROMController::sigIcanComRvk,
                         [this](int major, int minor) { rvk << major << minor; });
        QObject::connect(eeprom.get(), &cM4EEPROMController::sigIcanSystemBrandID,
                         [this](uint brand) { brands << brand; });
    }

    void TearDown() override
    {
        application.reset();
        // Removes the path in either form, directory or file; the call that does not apply has no
        // effect.
        QDir(versionFile()).removeRecursively();
        QFile::remove(versionFile());
    }

    void notify(int type, const QByteArray& payload, int seq = 4, int retSeq = 9)
    {
        application->onNewNotificationFromM4(CTTYMessage(type, 2, 1, seq, payload, retSeq));
    }
    void memRead(int item, const QByteArray& data)
    {
        cMemReadConf conf;
        conf.init(item, 0, data);
        notify(MEM_READ_CONF, conf.toByteArray());
    }
    void swVersion(int status)
    {
        cM4SwVersionConf conf;
        conf.init(1, 2, 3, 3, 16, status);
        notify(SW_VERSION_CONF, conf.toByteArray());
    }
    // The EEPROM items the hardware identification and the system flags wait for.
    void identityItems()
    {
        memRead(5, QByteArray::fromHex("0A"));
        memRead(6, QByteArray::fromHex("0102"));
        memRead(7, QByteArray::fromHex("0304"));
        memRead(8, QByteArray::fromHex("0506"));
        for (int item : {18, 20, 48, 49, 51})
            memRead(item, QByteArray("item"));
    }
    // The power board's software version characters as the receiver hands them over.
    void powerBoardIdent()
    {
        for (quint32 signal : {96u, 97u, 98u, 99u, 100u, 101u, 102u}) {
            // Signal 96 carries 3 and 98 carries 16; the others are letters counted from 97, so 97
            // gives 'A', 99 gives 'C' and 102 gives 'F'.
            QByteArray raw(1, char(signal == 96 ? 3 : signal == 98 ? 16 : 'A' + int(signal) - 97));
            application->onReceivediCanMessage(ICAN_SIGNAME_TYP(signal), raw);
        }
    }
    QList<CTTYMessage> sentOf(int type) const
    {
        QList<CTTYMessage> out;
        for (const CTTYMessage& m : sent)
            if (m.msgType == type)
                out << m;
        return out;
    }

    std::unique_ptr<cM4EEPROMController> eeprom;
    std::unique_ptr<ciCanApplication> application;
    QList<CTTYMessage> sent;
    std::vector<Sent> can;
    QStringList dtcs;
    QList<int> rvk;
    QList<uint> brands;
};

} // namespace icantest
