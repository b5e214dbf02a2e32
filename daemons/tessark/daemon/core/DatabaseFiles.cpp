#include "core/DatabaseFiles.h"

namespace ocpp2 {

// The scripts are kept byte for byte: existing files were made by them.
namespace {

constexpr char kSettingsScript[] =
    "PRAGMA auto_vacuum = \"0\";PRAGMA foreign_keys=OFF;CREATE TABLE \"tbl_setting\" ( \"key\"      INTEGER NOT NULL, \"name\"\t    TEXT NOT NULL COLLATE BINARY, \"svalue\"   TEXT DEFAULT NULL COLLATE BINARY, \"nvalue\"   INTEGER DEFAULT NULL, PRIMARY KEY(\"key\") ON CONFLICT REPLACE) WITHOUT ROWID; CREATE TABLE \"tbl_modelvar\" (\t\"key\"\tTEXT NOT NULL COLLATE BINARY,\t\"varvalue\"\tTEXT NOT NULL COLLATE BINARY,\t\"meta\"\tTEXT DEFAULT NULL,\tPRIMARY KEY(\"key\") ON CONFLICT REPLACE) WITHOUT ROWID;CREATE TABLE \"tbl_securityevent\" (    \"key\"\tINTEGER NOT NULL,    \"evtype\"\tTEXT NOT NULL COLLATE BINARY,    \"tstamp\"\tTEXT NOT NULL COLLATE NOCASE,    \"bootid\"\tTEXT NOT NULL COLLATE NOCASE,    \"critical\"\tINTEGER NOT NULL,    \"techinfo\"\tTEXT,    PRIMARY KEY(\"key\" AUTOINCREMENT));CREATE TABLE \"tbl_monitor\" (\"id\"         INTEGER NOT NULL,\"component\"  TEXT DEFAULT NULL,\"variable\"   TEXT DEFAULT NULL,\"eventorigin\" TEXT DEFAULT NULL,\"vmrecord\"   TEXT DEFAULT NULL,\"removed\"    INTEGER NOT NULL DEFAULT 0,\"extra\"      TEXT DEFAULT NULL, PRIMARY KEY(\"id\") ) WITHOUT ROWID";

constexpr char kMeteringScript[] =
    "PRAGMA auto_vacuum = \"0\";PRAGMA foreign_keys=OFF;CREATE TABLE \"tbl_metervalue\" (    \"pkey\"\tINTEGER NOT NULL,    \"json\"\tTEXT NOT NULL COLLATE BINARY,    \"transactionid\"\tTEXT NOT NULL COLLATE NOCASE,    \"sampletype\"   INTEGER DEFAULT 0,    PRIMARY KEY(\"pkey\" AUTOINCREMENT)); CREATE INDEX \"idx_mval_transid\" ON \"tbl_metervalue\" (\"transactionid\");";

constexpr char kGatewayCacheScript[] =
    "PRAGMA foreign_keys=OFF;CREATE TABLE \"tbl_proxymsg\" (    \"msgid\"\tTEXT NOT NULL COLLATE NOCASE,    \"packid\"\tINTEGER NOT NULL,    \"action\"\tTEXT NOT NULL COLLATE NOCASE,    \"timeoutseconds\"\tINTEGER NOT NULL,    \"isrequest\"\tINTEGER NOT NULL,    \"msg\"\tTEXT NOT NULL COLLATE BINARY,    \"tcreate\"\tTEXT NOT NULL COLLATE NOCASE,    \"transactionid\"\tTEXT COLLATE NOCASE,    \"retrycounter\"\tINTEGER NOT NULL,    PRIMARY KEY(\"msgid\") ON CONFLICT ABORT); CREATE INDEX \"idx_proxymsg_packid\" ON \"tbl_proxymsg\" (\"packid\");";

constexpr char kAuthorizationCacheScript[] =
    "PRAGMA foreign_keys=OFF;CREATE TABLE \"tbl_authcache\" (    \"idtoken\"   TEXT NOT NULL COLLATE NOCASE,    \"tokentype\" INTEGER NOT NULL,    \"authitem\"  TEXT NOT NULL COLLATE BINARY,    \"usecount\"  INTEGER NOT NULL DEFAULT 0,    \"tlastuse\"  TEXT NOT NULL COLLATE NOCASE,    \"tcreate\"   INTEGER COLLATE NOCASE,    PRIMARY KEY(\"idtoken\",\"tokentype\") );";

constexpr char kPersistentVariablesScript[] =
    "PRAGMA auto_vacuum = \"0\";PRAGMA foreign_keys=OFF;CREATE TABLE \"tbl_modelvar\" (\t\"key\"\tTEXT NOT NULL COLLATE BINARY,\t\"varvalue\"\tTEXT NOT NULL COLLATE BINARY,\t\"meta\"\tTEXT DEFAULT NULL,\tPRIMARY KEY(\"key\") ON CONFLICT REPLACE) WITHOUT ROWID;";

} // namespace

const DatabaseFileInfo kDatabaseFiles[kDatabaseFileCount] = {
    {DatabaseFile::Settings, "settings_v1.db", kSettingsScript, 83886080, "Failed to open settings database",
     "Failed to create settings database: %s", "Failed to remove settings database %s"},
    {DatabaseFile::Metering, "metering_v2.db", kMeteringScript, 104857600, "Failed to open metering cache database",
     "Failed to create metering cache database: %s", "Failed to remove metering cache database %s"},
    {DatabaseFile::GatewayCache, "gwcache_v1.db", kGatewayCacheScript, 209715200, "Failed to open gateway cache database",
     "Failed to create gateway cache database: %s", "Failed to remove gateway cache database %s"},
    {DatabaseFile::AuthorizationCache, "authcache_v1.db", kAuthorizationCacheScript, 52428800,
     "Failed to open auth cache database", "Failed to create auth cache database: %s",
     "Failed to remove authorization cache database %s"},
    {DatabaseFile::PersistentVariables, "persistentvar_v1.db", kPersistentVariablesScript, 5242880,
     "Failed to open persistent variables database", "Failed to create persistent variables database: %s", nullptr},
};

const char kCreateMonitorTable[] =
    "CREATE TABLE \"tbl_monitor\" (\"id\"         INTEGER NOT NULL,\"component\"  TEXT DEFAULT NULL,\"variable\"\tTEXT DEFAULT NULL,\"eventorigin\" TEXT DEFAULT NULL,\"vmrecord\"   TEXT DEFAULT NULL,\"removed\"    INTEGER NOT NULL DEFAULT 0,\"extra\"      TEXT DEFAULT NULL, PRIMARY KEY(\"id\") ) WITHOUT ROWID";

} // namespace ocpp2
