#pragma once
// Rounds of quick writes of the SECC daemon's HMI current limit, as a user sends them from the
// app, each answered before the next. The SECC daemon owns the limit; the OCPP daemons follow it.
// Every value lies within 6 to 16 A (the local run's range) and differs from the one before it,
// and every round ends on another value than the round before, so that each round's end shows.

#include "stationtest/Wait.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace stationtest {

inline const std::vector<std::vector<int>>& hmiLimitRounds()
{
    static const std::vector<std::vector<int>> rounds = {
        {14, 16, 7, 13}, {9, 15},      {6, 12, 8},       {16, 10, 14, 11}, {7, 16},
        {13, 6, 9},      {15, 8, 12, 6}, {11, 14},       {10, 7, 16},      {12, 9, 15, 7},
        {8, 13},         {16, 11, 6},  {9, 14, 10, 12}, {15, 6},          {7, 11, 16, 10},
    };
    return rounds;
}

// "14 16 7 13", for messages.
template <typename Values>
std::string valuesText(const Values& values)
{
    std::string text;
    for (int value : values)
        text += (text.empty() ? "" : " ") + std::to_string(value);
    return text;
}

// "propHMICurrentLimit" of "de.tolvik.SCC" written as the REST daemon writes it; true once answered.
inline bool writeSeccHmiLimit(const QDBusConnection& bus, int amperes)
{
    QDBusMessage set = QDBusMessage::createMethodCall(QStringLiteral("de.tolvik.SCC"), QStringLiteral("/"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Set"));
    set << QStringLiteral("de.tolvik.SCC") << QStringLiteral("propHMICurrentLimit")
        << QVariant::fromValue(QDBusVariant(amperes));
    return QDBusConnection(bus).call(set, QDBus::Block, 10000).type() == QDBusMessage::ReplyMessage;
}

// The values of the writes of "propHMICurrentLimit" among the Set calls a stand-in recorded,
// but for those of `sender`.
inline QList<int> hmiLimitWritesBesides(const QJsonArray& setCalls, const QString& sender)
{
    QList<int> values;
    for (const QJsonValue& call : setCalls) {
        const QJsonObject object = call.toObject();
        const QJsonArray args = object.value(QStringLiteral("args")).toArray();
        if (object.value(QStringLiteral("sender")).toString() != sender
            && args.at(1).toString() == QLatin1String("propHMICurrentLimit"))
            values << args.at(2).toInt(-1);
    }
    return values;
}

// The rounds played by a user at the SECC daemon's object: each round's values written one after
// the other, then a wait until the daemon under test shows the round's last value, which the
// SECC must hold then.
inline void playHmiLimitRounds(const QDBusConnection& bus, const std::function<int()>& daemonShows,
                               const std::function<int()>& seccHolds)
{
    for (const std::vector<int>& round : hmiLimitRounds()) {
        for (int amperes : round)
            ASSERT_TRUE(writeSeccHmiLimit(bus, amperes)) << valuesText(round);
        const int last = round.back();
        EXPECT_TRUE(waitFor([&] { return daemonShows() == last; }, 15000))
            << valuesText(round) << ": the daemon shows " << daemonShows();
        EXPECT_EQ(seccHolds(), last) << valuesText(round);
    }
}

} // namespace stationtest
