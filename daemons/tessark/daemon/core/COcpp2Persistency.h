#pragma once
// The daemon's SQLite store: settings, the guaranteed-delivery message queue, cached meter
// values, the authorization cache and the security log, in five files of one directory.
// One lock serialises every statement; callers may be in any thread.

#include "core/DatabaseFiles.h"
#include "core/IAuthozationCachePersistence.h"
#include "core/IMessagePersistence.h"
#include "core/SettingKey.h"
#include "core/SqlDB.h"

#include "messages/Enums.h"
#include "messages/IdentifierString.h"
#include "messages/Transactions.h"
#include "sendal/DateTime.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <vector>

namespace ocpp2::cmodel {
class IComponent;
class IVariable;
struct MonitoringRecord;
} // namespace ocpp2::cmodel

class COcpp2Persistency final : public ocpp2::IMessagePersistence, public ocpp2::IAuthozationCachePersistence
{
public:
    COcpp2Persistency() = default;
    ~COcpp2Persistency() = default;
    COcpp2Persistency(const COcpp2Persistency&) = delete;
    COcpp2Persistency& operator=(const COcpp2Persistency&) = delete;

    // The station's directory of the files, under the runtime root.
    static QString DefaultDirectory();

    // Opens the five files in the directory, creating (with their scripts) and migrating
    // them as needed. False on the first file that cannot be opened or created.
    bool Init(const char* directory);
    // Closes the store and deletes every file but the persistent variables.
    void RemoveDatabaseFiles();
    // The full path of a file, once Init formed it.
    QString FilePath(ocpp2::DatabaseFile file) const;
    // Limits a file below its default size, e.g. on tight storage; lasts until the next Init.
    bool SetFileMaxSize(ocpp2::DatabaseFile file, std::size_t bytes);
    // The file's limit as SQLite holds it ("PRAGMA max_page_count"); -1 when unreadable.
    std::int64_t MaxPageCount(ocpp2::DatabaseFile file);

    // Settings.
    void StoreSettingString(int key, const QString& value);
    void StoreSetting(int key, const QByteArray& value, std::int64_t number);
    void StoreSettingNumber(int key, std::int64_t number);
    void StoreSettingJson(int key, const nlohmann::json& value);
    void RemoveSetting(int key);
    bool ReadSetting(int key, QByteArray& value, std::int64_t& number);
    bool ReadSettingString(int key, QString& value);
    bool ReadSettingNumber(int key, std::int64_t& number);
    bool ReadSettingJson(int key, nlohmann::json& value);

    // Message queue.
    ocpp2::PersistResult StoreMessage(const QString& msgId, int packId, const char* action, bool isRequest,
                                      const QByteArray& msg, int timeoutSeconds, int retryCounter) override;
    void RemoveMessage(const QString& msgId) override;
    void RemoveMessageByPacketId(unsigned packId) override;
    bool LoadMessageIds(QStringList& ids) override;
    bool LoadMessage(const QString& msgId, ocpp2::QueuedMessage& message) override;
    void ResetPacketIds() override;
    void UpdatePacketId(const QString& msgId, int packId) override;
    void UpdateRetryCounter(const QString& msgId, int retryCounter) override;

    // Meter values of transactions.
    void CacheMeterValue(const ocpp2::type::MeterValue& value, const ocpp2::type::IdentifierString& transactionId,
                         std::int32_t sampleType);
    void LoadMeterValues(QList<ocpp2::type::MeterValue>& values, const ocpp2::type::IdentifierString& transactionId);
    void ClearMeterValues();

    // Authorization cache.
    bool AuthozationCache_Clear() override;
    bool AuthozationCache_RemoveExpired(const ocpp::type::DateTime& time) override;
    bool AuthozationCache_Remove(const ocpp2::type::IdToken& token) override;
    bool AuthozationCache_Touch(const ocpp2::type::IdToken& token, const ocpp::type::DateTime& time) override;
    bool AuthozationCache_Update(const ocpp2::type::AuthorizationData& data,
                                 const ocpp::type::DateTime& time) override;
    bool AuthozationCache_Load(std::vector<ocpp2::AuthorizationCacheEntry>& entries) override;

    // Security log.
    void StoreSecurityEvent(ocpp2::type::SecurityEvent event, const QString& bootId, const ocpp::type::DateTime& time,
                            const QString& techInfo);
    // The events of the window (an invalid bound is open) as a compact JSON array, newest
    // first, at most 10000; the output stays as it was when the read fails.
    void LoadSecurityLog(QByteArray& out, const ocpp::type::DateTime& from, const ocpp::type::DateTime& to);

    // Device-model values and custom monitors. Reads apply the stored text with force; a value
    // the variable refuses is logged and the variable keeps its own.
    bool ReadModelVariable(ocpp2::cmodel::IVariable& variable);
    bool StoreModelVariable(const ocpp2::cmodel::IVariable& variable);
    // The same in "persistentvar_v1.db", which outlives RemoveDatabaseFiles.
    bool ReadPersistentVariable(ocpp2::cmodel::IVariable& variable);
    bool StorePersistentVariable(const ocpp2::cmodel::IVariable& variable);
    void ClearModelVariables();
    void ClearPersistentVariables();
    void StoreCustomMonitor(const ocpp2::cmodel::MonitoringRecord& record);
    // A predefined id leaves a marker row so that it stays cleared after a restart.
    void RemoveMonitor(int id, bool predefined);
    void ClearMonitors();
    void LoadClearedPredefinedMonitors(QList<int>& ids);
    // Puts every usable stored custom monitor back on its component; unusable rows are
    // skipped. The components' AddMonitor runs under the store's lock and must not call back.
    void LoadCustomMonitors(const ocpp::type::DateTime& now,
                            const std::vector<ocpp2::cmodel::IComponent*>& components);

private:
    bool readVariable(ocpp2::DatabaseFile file, ocpp2::cmodel::IVariable& variable);
    bool storeVariable(ocpp2::DatabaseFile file, const ocpp2::cmodel::IVariable& variable);
    void clearTable(ocpp2::DatabaseFile file, const char* sql, const char* what);
    SqlDB& db(ocpp2::DatabaseFile file) { return m_db[static_cast<int>(file)]; }
    // Without the lock: Init holds it.
    void MigrateProxyMessageTable();
    void ensureMonitorTable();
    bool openFile(const ocpp2::DatabaseFileInfo& info);
    void writeSetting(int key, const char* sql, int length, const QByteArray* text, const std::int64_t* number);
    void removeOldestSecurityEvents();
    bool stepAuthCache(SqlStatement& statement, const char* failure);

    QMutex m_lock;
    SqlDB m_db[ocpp2::kDatabaseFileCount];
    QString m_path[ocpp2::kDatabaseFileCount];
};
