#pragma once
// A trouble-code database on the private bus, with its signals recorded in the main thread.

#include "CTroubleCodesDB.h"

#include <QDBusConnection>
#include <QObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>

inline nlohmann::json parsed(const QString& text)
{
    return nlohmann::json::parse(text.toStdString());
}

struct SignalLog : QObject
{
    QStringList events;          // "new 1048616", "updated true", "immediate", "ff 1048616", "pers true"
    QStringList updatedLists;    // SigUpdatedDTCs texts
    QStringList persistencyTexts;
    QList<QPair<int, QString>> freezeFrames;
    int count(const QString& prefix) const;
};

class DbFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // All codes CLEARED, as after a restore from an empty store.
    void restoreEmpty();
    // SetDTCActive and wait until the job is done and its signals arrived.
    void activate(int code, const QString& text = QString());
    void flushEvents();

    QDBusConnection connection{QString()};
    std::unique_ptr<CTroubleCodesDB> db;
    SignalLog log;
};
