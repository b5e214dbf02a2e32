// Turns a received request into the matching indication of the application, with the
// request's values as arguments, before its response is built.
#pragma once

#include "halvard/SCCExi.h"

class VEnvironment;

class VSCCMessageIndicationHelper
{
public:
    enum ChargingMode { AC = 0, DC = 1, FromMessage = 2 };

    static bool IsDcMessage(const SCCExiElement& element);
    // Answers the DC decision; nothing is indicated for an unusable version or no body.
    static bool IndicateRequestMessage(VEnvironment& app, const SCCExiElement& request, V2GVersion version,
                                       ChargingMode mode);
};
