// The xmldsig descriptions that the ISO message set embeds.
#pragma once

#include "norrow/ExiGrammar.h"

namespace norrow::xmldsig {

extern const Type kSignature;
extern const Type kX509IssuerSerial;

} // namespace norrow::xmldsig
