#pragma once
// Shared JSON key constants: one text per key, so that the daemon writing a record and
// every daemon reading it agree. Grouped as jsonkeys_<Area>::json_<Record>::jsonkey_<Key>.
// Areas are added by the components that own the records.

#include <QString>

#define STATION_JSONKEY(name, text) inline const QString name = QStringLiteral(text)

namespace jsonkeys_PMNG {
STATION_JSONKEY(pmngDumpedData, "dumpedData");
STATION_JSONKEY(pmngEncryptedContent, "encryptedContent");
STATION_JSONKEY(pmngPassPhrase, "passPhrase");
} // namespace jsonkeys_PMNG

#include "jsonkeys/jsonkeys_iCAN.h"
#include "jsonkeys/jsonkeys_ZQBPT.h"
#include "jsonkeys/jsonkeys_WebServer.h"
