#pragma once
// What the limit tests share: the brand's features in the scratch root, a stand-in for the
// power-board reader that records the limits it would send, and a BPT buffer that records
// what the consolidation stores in it.

#include "core/store/cDatabase.h"
#include "vas/buffer/cZQMaxCurrent.h"

#include "clients/branding/cBranding.h"
#include "stationtest/Station.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QStringList>

#include <utility>
#include <vector>

// The process's brand object reads these enabled features next time it is asked.
inline bool useFeatures(const QStringList& enabled)
{
    delete cBranding::instance().data();
    QJsonArray list;
    for (const QString& name : enabled)
        list.append(QJsonObject{{"feature", name}, {"enabled", true}, {"value", ""}});
    const auto& root = stationtest::stationWithoutBus().root;
    return root.makeDir("/media/persistence/config/branding")
           && root.writeFile("/media/persistence/config/branding/featurelist.json", QJsonDocument(list).toJson());
}

class PowerBoardRecorder : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE bool SendPhaseLimitToiCan(int phaseNumber, double phaseLimit)
    {
        calls.emplace_back(phaseNumber, phaseLimit);
        return true;
    }
    // The calls queued so far, delivered and taken.
    std::vector<std::pair<int, double>> take()
    {
        QCoreApplication::processEvents();
        return std::exchange(calls, {});
    }
    std::vector<std::pair<int, double>> calls;
};

class RecordingBuffer : public cZQMaxCurrent
{
public:
    explicit RecordingBuffer(iBPTCurrentStore& store) : cZQMaxCurrent(store) {}
    ~RecordingBuffer() = default;
    bool setLimit(eZQLimitType type, const QList<double>& values, bool dischargeMode) override
    {
        items.push_back({type, values, dischargeMode});
        return true;
    }
    struct Item
    {
        eZQLimitType type;
        QList<double> values;
        bool dischargeMode;
    };
    std::vector<Item> items;
};
