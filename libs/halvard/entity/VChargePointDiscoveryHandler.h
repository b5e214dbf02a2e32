// Answers SECC discovery requests with the station's address, TCP port and security byte.
#pragma once

#include "halvard/VV2GTPEntity.h"

class VChargePointDiscoveryHandlerEVSE;

class VChargePointDiscoveryHandler
{
public:
    static VChargePointDiscoveryHandlerEVSE* Create(VV2GTPEntity* entity, const VV2GTPConfig& config);
    virtual ~VChargePointDiscoveryHandler() = default;
    virtual bool OnSDPRequest(uint8_t* payload, uint32_t length) = 0;
};

class VChargePointDiscoveryHandlerEVSE : public VChargePointDiscoveryHandler
{
public:
    VChargePointDiscoveryHandlerEVSE(VV2GTPEntity* entity, const VV2GTPConfig& config)
        : m_entity(entity), m_config(config)
    {
    }
    bool OnSDPRequest(uint8_t* payload, uint32_t length) override;
    bool DoRespond();

private:
    // Not owned: the entity creates and holds this handler, so it outlives it.
    VV2GTPEntity* m_entity;
    // A copy made at construction. The entity creates the handler on the first discovery request
    // and keeps it, so later schema changes do not show up here.
    VV2GTPConfig m_config;
};
