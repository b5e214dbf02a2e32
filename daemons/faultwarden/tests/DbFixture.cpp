/*
 * Gives each test a fresh trouble-code database on a private bus connection and writes its signals
 * as short text entries into one log, so a test can check both which signals came and in what
 * order. An activation finishes later as a job, so the helpers wait until no job is pending and
 * then drain the event queue.
 */
#include "DbFixture.h"

#include "stationtest/Station.h"
#include "stationtest/Wait.h"
#include "station/runtime.h"

#include <QCoreApplication>

int SignalLog::count(const QString& prefix) const
{
    int n = 0;
    for (const QString& e : events)
        n += e.startsWith(prefix) ? 1 : 0;
    return n;
}

void DbFixture::SetUp()
{
    stationtest::station();
    connection = station::connectPrivateBus(QStringLiteral("faultwarden-test"));
    ASSERT_TRUE(connection.isConnected());
    db = std::make_unique<CTroubleCodesDB>(connection);
    // With the log as context object the lambdas run in its thread, even when another thread
    // emits; such entries appear only once events are processed.
    QObject::connect(db.get(), &CTroubleCodesDB::SigNewActiveDTC, &log,
                     [this](int code) { log.events << QStringLiteral("new %1").arg(code); });
    QObject::connect(db.get(), &CTroubleCodesDB::SigUpdatedDTCs, &log, [this](const QString& text, bool added) {
        log.events << QStringLiteral("updated %1").arg(added ? "true" : "false");
        log.updatedLists << text;
    });
    QObject::connect(db.get(), &CTroubleCodesDB::SigUpdatePersistenceImmediately, &log,
                     [this]() { log.events << QStringLiteral("immediate"); });
    QObject::connect(db.get(), &CTroubleCodesDB::updateFreezeFrameInPersistency, &log,
                     [this](int code, const QString& text) {
                         log.events << QStringLiteral("ff %1").arg(code);
                         log.freezeFrames << qMakePair(code, text);
                     });
    QObject::connect(db.get(), &CTroubleCodesDB::updateDTCsInPersistency, &log,
                     [this](const QString& text, bool changed) {
                         log.events << QStringLiteral("pers %1").arg(changed ? "true" : "false");
                         log.persistencyTexts << text;
                     });
}

void DbFixture::TearDown()
{
    // The database is null when SetUp stopped at a failed connection. Otherwise its jobs get up to
    // 20 s to end before it is destroyed.
    if (db)
        db->waitForActivations(20000);
    db.reset();
}

void DbFixture::restoreEmpty()
{
    db->onPersistencyAvailable_DTCs(QString());
}

void DbFixture::flushEvents()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

void DbFixture::activate(int code, const QString& text)
{
    db->SetDTCActive(code, text);
    // Events keep flowing: fake peers of this process answer from the main thread.
    ASSERT_TRUE(stationtest::waitFor([this] { return db->pendingActivations() == 0; }, 20000));
    // The pending count can reach zero while queued signals still wait for delivery.
    flushEvents();
}
