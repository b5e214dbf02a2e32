// The ISO descriptions the dispatch and the leaf coders need.
#pragma once

#include "norrow/ExiGrammar.h"

namespace norrow::iso {

extern const Type kV2G_Message;

} // namespace norrow::iso
