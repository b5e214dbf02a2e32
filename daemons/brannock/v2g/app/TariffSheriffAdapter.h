/*
 * Binds the session's ITariffSheriff interface to one cTariffSheriff, so that handlers can depend
 * on the interface alone. The forward declaration is enough because the adapter holds just a
 * reference, which spares includers the sheriff's own header.
 */
#pragma once
// The session's view of the tariff sheriff: the handlers ask through ITariffSheriff, the
// daemon's one cTariffSheriff answers.

#include "v2g/app/SccPeers.h"

class cTariffSheriff;

namespace V2G {

class CTariffSheriffAdapter : public ITariffSheriff
{
public:
    // Stores the reference without taking ownership, so the sheriff must outlive the adapter.
    explicit CTariffSheriffAdapter(cTariffSheriff& sheriff) : m_sheriff(sheriff) {}

    void reset(bool clearWriteable) override;
    void stopTariffWriteableTimeout() override;
    QString printTariffSource() const override;
    int tariffState() const override;
    int tariffSource() const override;
    bool computeMaxPower(unsigned& pMax) override;
    void keepPMax(unsigned pMax) override;
    unsigned keptPMax() const override;
    void requestTariffInformation() override;
    bool getTariffInformation(QJsonArray& tariff) override;
    bool getPowerTable(QJsonArray& table) override;
    void fillTariffTables(QJsonArray& table, unsigned pMax) override;
    void requestTableUpdate() override;
    void startTariffWriteableTimeout() override;

private:
    cTariffSheriff& m_sheriff;
};

} // namespace V2G
