#pragma once
// The energy of the current session in both directions, from the power board's per-session
// counters or from a certified meter's absolute readings, published as the store's session
// totals. The hardware variant decides which; the choice made at the first session stays.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class iDatabase;

namespace V2G {

using Energy = double;

enum MeterVariant { UNDEFINED = 0, NoEnergyMeter = 1, MID = 2, Eichrecht = 3 };
QString meterVariantName(int variant);

class iSessionEnergy : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void initSessionEnergy() = 0;
    virtual double getSessionEnergySum() const = 0;

signals:
    void sessionEnergySumChanged();
};

// Power-board counters: restart with each session, may restart within one, and carry flawed
// values right after the relays close.
class cSessionEnergy : public iSessionEnergy
{
    Q_OBJECT
public:
    static std::unique_ptr<iSessionEnergy> createForG2V(iDatabase& database, QObject* parent);
    static std::unique_ptr<iSessionEnergy> createForV2G(iDatabase& database, QObject* parent);

    void initSessionEnergy() override;
    double getSessionEnergySum() const override { return m_sessionEnergySum; }
    void processEnergyReading(double energy);

private:
    cSessionEnergy(iDatabase& database, int updateId, std::function<double()> reading, const char* name, QObject* parent);

    double m_previousEnergy = 0.0;
    double m_sessionEnergyOffset = 0.0;
    double m_sessionEnergySum = 0.0;
    bool m_waitingForValidReading = true;
    bool m_firstReading = true;
    int m_updateId;
    std::function<double()> m_reading;
};

// A certified meter's absolute readings against the reading at session start.
class cEMSessionEnergy : public iSessionEnergy
{
    Q_OBJECT
public:
    static std::unique_ptr<iSessionEnergy> createForG2V(iDatabase& database, QObject* parent);
    static std::unique_ptr<iSessionEnergy> createForV2G(iDatabase& database, QObject* parent);

    void initSessionEnergy() override;
    double getSessionEnergySum() const override { return m_readingError ? -1.0 : m_sessionEnergy; }
    void processEnergyReading(V2G::Energy energy);

private:
    cEMSessionEnergy(iDatabase& database, int updateId, std::function<double()> reading, const char* name, QObject* parent);

    double m_initialEnergy = 0.0;
    double m_sessionEnergy = 0.0;
    bool m_initialised = false;
    bool m_readingError = false;
    int m_updateId;
    std::function<double()> m_reading;
};

class cSessionEnergyFacade : public QObject
{
    Q_OBJECT
public:
    explicit cSessionEnergyFacade(iDatabase& database, QObject* parent = nullptr);
    ~cSessionEnergyFacade() override;

    int variant() const { return m_variant; }
    const iSessionEnergy* g2v() const { return m_g2v.get(); }
    const iSessionEnergy* v2g() const { return m_v2g.get(); }

public slots:
    void initSessionEnergy();
    void updateVariant();

private:
    void install(std::unique_ptr<iSessionEnergy>& slot, std::unique_ptr<iSessionEnergy> calculator, bool g2v);

    iDatabase& m_database;
    int m_variant = UNDEFINED;
    std::unique_ptr<iSessionEnergy> m_g2v;
    std::unique_ptr<iSessionEnergy> m_v2g;
};

} // namespace V2G
