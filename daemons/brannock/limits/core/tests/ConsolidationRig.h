#pragma once
// The consolidation on the real store as the daemon runs it: three detected phases, charging
// allowed by the grid settings, store updates delivered queued, the power-board limits recorded.

#include "LimitsFixture.h"

#include "limits/core/MaxCurrentSheriff.h"
#include "states/phase/cAutomaticPhaseSwitch.h"

struct ConsolidationRig
{
    ConsolidationRig(cDatabase& db, double hardwareLimit)
        : prepared(prepare(db, board))
        , autoSwitch(db, nullptr)
        , buffer(db)
        , sheriff(db, autoSwitch, &buffer)
    {
        QObject::connect(&db, &iDatabase::sigUpdatedDatabaseData, &sheriff, &V2G::MaxCurrentSheriff::onDatabaseUpdate,
                         Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
        sheriff.init();
        db.setSysHwCurrLimit(hardwareLimit);
        sheriff.onSeccAllowSheriff(true);
        board.take();
    }

    static bool prepare(cDatabase& db, PowerBoardRecorder& board)
    {
        db.setForwardTargets(&board, nullptr);
        for (auto setter : {&cDatabase::setIcanPhaseDetectedL1, &cDatabase::setIcanPhaseDetectedL2,
                            &cDatabase::setIcanPhaseDetectedL3})
            (db.*setter)(true);
        db.setGridSettingsChargingAllowed(true);
        return true;
    }

    PowerBoardRecorder board;
    bool prepared;
    PhaseSwitch::cAutomaticPhaseSwitch autoSwitch;
    RecordingBuffer buffer;
    V2G::MaxCurrentSheriff sheriff;
};
