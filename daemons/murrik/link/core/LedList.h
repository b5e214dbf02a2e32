#pragma once
// The LED list text of a multi-LED command, for example "[0,2,5]", as a bit mask.

#include <QString>

// Brackets dropped, split at commas, empty parts dropped, each part a decimal integer;
// other parts are skipped. Bit n for every index n from 0 to 31; other values add nothing.
quint32 ledListMask(const QString& list);
