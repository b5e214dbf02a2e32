#pragma once
// Where the session's price comes from: the energy manager's tariff table ("EEBUS") and the
// backend's weekly web rules ("MBB"), each a time-ordered table of power tiers.

#include "limits/core/TariffPrice.h"

#include <QObject>
#include <QString>

#include <map>
#include <optional>

class iDatabase;

namespace libCommon {
class ITimeProvider;
}

namespace tariff::sources {

class iTariffSource
{
public:
    virtual ~iTariffSource() = default;
    virtual void setTimeProvider(const libCommon::ITimeProvider* provider) = 0;
    virtual void handleDatabaseUpdate(int dataUpdateId) = 0;
    virtual bool setTable(const QString& json) = 0;
    virtual cPrice getPriceAt(qint64 time, unsigned power) const = 0;
    virtual cPrice getCurrentPrice(unsigned power) const = 0;
    virtual QString getDescription() const = 0;
    virtual bool isValid() const = 0;
    virtual QString getName() const = 0;
    virtual void clear() = 0;
    virtual QString getCurrency() const = 0;
    // The first table start after the time, where the price may change.
    virtual std::optional<qint64> nextStartAfter(qint64 time) const = 0;
};

class cTariffSource : public QObject, public iTariffSource
{
    Q_OBJECT
public:
    using Table = std::map<qint64, cTierTable>;

    void setTimeProvider(const libCommon::ITimeProvider* provider) override { m_clock = provider; }
    bool setTable(const QString& json) override;
    cPrice getPriceAt(qint64 time, unsigned power) const override;
    cPrice getCurrentPrice(unsigned power) const override;
    QString getDescription() const override { return QString(); }
    bool isValid() const override { return m_valid; }
    QString getName() const override { return QString(); }
    void clear() override;
    QString getCurrency() const override { return m_valid ? m_currency : QString(); }
    std::optional<qint64> nextStartAfter(qint64 time) const override;

    const Table& table() const { return m_table; }

protected:
    // The provider's seconds and local date-time; false (and logged) without a provider.
    bool now(qint64& seconds, QDateTime& dateTime) const;
    void replaceTable(Table table);

private:
    bool m_valid = false;
    QString m_currency;
    const libCommon::ITimeProvider* m_clock = nullptr;
    Table m_table;
};

class cHEMSTariffSource : public cTariffSource
{
    Q_OBJECT
public:
    explicit cHEMSTariffSource(iDatabase& database) : m_database(database) {}
    void handleDatabaseUpdate(int dataUpdateId) override;
    // Entries at now plus their start time.
    bool setTable(const QString& json) override;
    QString getName() const override { return QStringLiteral("EEBUS"); }

private:
    iDatabase& m_database;
};

class cMBBTariffSource : public cTariffSource
{
    Q_OBJECT
public:
    explicit cMBBTariffSource(iDatabase& database) : m_database(database) {}
    void handleDatabaseUpdate(int dataUpdateId) override;
    // Eight days of rules from yesterday; taken only when the eighth day is covered.
    bool setTable(const QString& json) override;
    QString getName() const override { return QStringLiteral("MBB"); }

private:
    iDatabase& m_database;
};

} // namespace tariff::sources
