#pragma once
// Keys of the per-phase BPT current report of the SECC daemon.

#include <QString>

namespace ZQBPT {
inline const QString MaxCurrentKey = QStringLiteral("maxCurrent");
inline const QString IsDischargeModeActiveKey = QStringLiteral("isDischargeModeActive");
inline const QString PhaseKey = QStringLiteral("phase");
} // namespace ZQBPT
