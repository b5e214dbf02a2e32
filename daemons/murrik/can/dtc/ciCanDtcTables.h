#pragma once
// The trouble codes carried as bit pairs on the error messages of both boards.

#include <QtGlobal>

#include <vector>

struct ciCanDtcRow
{
    qint32 code;
    qint32 activeSignal;
    qint32 passiveSignal;
};

// DBC version that every row belongs to.
constexpr quint32 kDtcRowDbcVersion = 0x3000F;

extern const std::vector<ciCanDtcRow> kKomDtcRows; // 84 rows, this board (KOM)
extern const std::vector<ciCanDtcRow> kPwrDtcRows; // 52 rows, the power board (PWR)
