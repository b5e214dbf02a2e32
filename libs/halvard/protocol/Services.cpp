// The offered services: the charge service, the predefined value-added services and six
// free slots, and the three responses built from them.
#include "halvard/VSCCProtocol.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kServiceNameMax = 32;
constexpr size_t kServiceScopeMax = 64;
constexpr size_t kParamNameMax = 8;
constexpr size_t kStringValueMax = 64;


} // namespace

void VSCCProtocol::CreateDefaultConfig()
{
    m_preferredKind = V2GVersion::None;
    m_meterId = "SccMeter";
    for (int p : {21, 23, 24, 25, 26, 27, 61})
        m_doubles[p] = Optional{};
    m_chargeService = Service{};
    m_chargeService.id = 1;
    m_chargeService.category = 0;
    m_chargeService.name = "AC_DC_Charging";
    m_singlePhase = m_threePhase = false;
    m_flags[17] = false;
    m_services.assign(8, Service{});
    WriteDefaultServiceList(m_services);
    ClearSchedules();
    m_payExternal = true;
    m_payContract = false;
}

void VSCCProtocol::ResetServiceList(std::vector<Service>& list) const
{
    // Copy-assigning entries of the same shape reuses their storage: no allocation per session.
    static const std::vector<Service> defaults = [this] {
        std::vector<Service> l;
        WriteDefaultServiceList(l);
        return l;
    }();
    if (m_servicesChanged)
        list = defaults;
    m_servicesChanged = false;
}

void VSCCProtocol::WriteDefaultServiceList(std::vector<Service>& list) const
{
    list.assign(8, Service{});
    const auto param = [](const char* name, int type, double number, const char* text) {
        Param p;
        p.name = name;
        p.type = type;
        p.number = number;
        p.text = text;
        return p;
    };
    Service& internet = list[0];
    internet.id = 3;
    internet.name = "InternetAccess";
    internet.category = 1;
    const struct { const char* protocol; int port; } ports[] = {{"ftp", 20}, {"ftp", 21}, {"http", 80}, {"https", 443}};
    for (uint16_t i = 0; i < 4; ++i)
        internet.sets.push_back(ParamSet{uint16_t(i + 1), false,
                                         {param("Protocol", 5, 0, ports[i].protocol), param("Port", 1, ports[i].port, "")}});
    Service& certificate = list[1];
    certificate.id = 2;
    certificate.name = "Certificate";
    certificate.category = 2;
    certificate.offered = certificate.free = true;
    certificate.sets.push_back(ParamSet{1, true, {param("Service", 5, 0, "Installation")}});
    certificate.sets.push_back(ParamSet{2, true, {param("Service", 5, 0, "Update")}});
    for (uint16_t e = 2; e < 8; ++e) {
        Service& s = list[e];
        s.id = uint16_t(e + 3);
        s.category = 3;
        for (uint16_t id = 1; id <= 5; ++id)
            s.sets.push_back(ParamSet{id, false, std::vector<Param>(6)});
    }
}

void VSCCProtocol::SetSupportedPaymentOptions(bool externalPayment, bool contract)
{
    m_payExternal = externalPayment;
    m_payContract = contract;
}

bool VSCCProtocol::EnablePredefinedVAS(bool offered, bool free, uint8_t serviceId)
{
    m_servicesChanged = true;
    for (Service& s : m_services)
        if (s.id == serviceId) {
            s.offered = offered;
            s.free = free;
            return true;
        }
    return false;
}

bool VSCCProtocol::EnablePredefinedParamSet(bool enabled, uint8_t serviceId, uint8_t parameterSetId)
{
    for (Service& s : m_services) {
        if (s.id != serviceId)
            continue;
        for (ParamSet& set : s.sets)
            if (set.id == parameterSetId) {
                m_servicesChanged = true;
                set.enabled = enabled;
                return true;
            }
        return false;
    }
    return false;
}

VSCCProtocol::Service* VSCCProtocol::GetServiceListService(uint16_t serviceId, bool create)
{
    for (size_t i = 2; i < m_services.size(); ++i)
        if (m_services[i].id == serviceId)
            return &m_services[i];
    if (!create)
        return nullptr;
    for (size_t i = 2; i < m_services.size(); ++i) {
        Service& s = m_services[i];
        if (s.offered)
            continue;
        s.id = serviceId;
        uint16_t n = 0;
        for (ParamSet& set : s.sets) {
            set.id = n++;
            set.enabled = false;
            for (Param& p : set.params)
                p = Param{};
        }
        return &s;
    }
    return nullptr;
}

bool VSCCProtocol::SetServiceListService(uint16_t serviceId, bool offered, bool free, const char* name,
                                         const char* scope)
{
    if (serviceId <= 4)
        return false;
    const std::string n = name ? name : "", sc = scope ? scope : "";
    // Longer than the schema allows: refused, not cut.
    if (n.size() > kServiceNameMax || sc.size() > kServiceScopeMax) {
        Log(1, "Service name or scope longer than the schema allows, not set");
        return false;
    }
    m_servicesChanged = true;
    Service* s = GetServiceListService(serviceId, true);
    if (s == nullptr)
        return false;
    s->offered = offered;
    s->free = free;
    s->name = n;
    s->scope = sc;
    s->category = 3;
    return true;
}

VSCCProtocol::ParamSet* VSCCProtocol::GetServiceListParamSet(uint16_t serviceId, uint16_t parameterSetId, bool create)
{
    if (serviceId <= 4)
        return nullptr;
    Service* s = GetServiceListService(serviceId, false);
    if (s == nullptr)
        return nullptr;
    for (size_t i = 0; i < s->sets.size() && i < 5; ++i)
        if (s->sets[i].id == parameterSetId)
            return &s->sets[i];
    if (!create)
        return nullptr;
    for (ParamSet& set : s->sets)
        if (!set.enabled) {
            set.id = parameterSetId;
            for (Param& p : set.params)
                p = Param{};
            return &set;
        }
    return nullptr;
}

bool VSCCProtocol::SetServiceListParameterSet(uint16_t serviceId, uint16_t parameterSetId, bool enabled)
{
    m_servicesChanged = true;
    ParamSet* set = GetServiceListParamSet(serviceId, parameterSetId, true);
    if (set == nullptr)
        return false;
    set->enabled = enabled;
    return true;
}

bool VSCCProtocol::ClearServiceListParameterSetParameters(uint16_t serviceId, uint16_t parameterSetId)
{
    ParamSet* set = GetServiceListParamSet(serviceId, parameterSetId, false);
    if (set == nullptr)
        return false;
    m_servicesChanged = true;
    for (Param& p : set->params)
        p.name.clear();
    return true;
}

bool VSCCProtocol::SetServiceListParameterSetParameter(uint16_t serviceId, uint16_t parameterSetId, const char* name,
                                                       bool enable, const char* typeName, double value,
                                                       const char* stringValue)
{
    if (serviceId <= 4 || name == nullptr || std::strlen(name) > kParamNameMax)
        return false;
    ParamSet* set = GetServiceListParamSet(serviceId, parameterSetId, false);
    if (set == nullptr)
        return false;
    m_servicesChanged = true;
    Param* target = nullptr;
    for (Param& p : set->params)
        if (p.name == name) {
            target = &p;
            break;
        }
    if (target == nullptr)
        for (Param& p : set->params)
            if (p.name.empty()) {
                target = &p;
                break;
            }
    if (target == nullptr)
        return false;
    if (!enable) {
        target->name.clear();
        return true;
    }
    const std::string type = typeName ? typeName : "";
    static const char* const kTypes[] = {"boolValue", "intValue", "shortValue", "byteValue", "physicalValue", "stringValue"};
    int t = -1;
    for (int i = 0; i < 6; ++i)
        if (type == kTypes[i])
            t = i;
    if (t == 5 && stringValue != nullptr && std::strlen(stringValue) > kStringValueMax) {
        Log(1, "String value longer than the schema allows, not set");
        return false;
    }
    target->name = name;
    if (t < 0)
        return false;
    target->type = t;
    target->number = t == 0 ? (value != 0 ? 1 : 0) : t == 1 ? double(int32_t(value)) : t == 2 ? double(int16_t(value))
                     : t == 3 ? double(int8_t(value)) : value;
    target->text = t == 5 && stringValue ? stringValue : "";
    return true;
}

int VSCCProtocol::GenerateServiceDiscoveryRes()
{
    if (!m_version.IsUsable())
        return 4;
    auto* res = SetBody(Alloc<Exi_ISO_ServiceDiscoveryResType>(), EXI_ISO_SERVICE_DISCOVERY_RES_ID);
    res->PaymentOptionList = Alloc<Exi_ISO_PaymentOptionListType>();
    auto* options = res->PaymentOptionList;
    if (m_payContract)
        options->PaymentOption[options->PaymentOptionCount++] = 0;
    if (m_payExternal)
        options->PaymentOption[options->PaymentOptionCount++] = 1;
    auto* charge = res->ChargeService = Alloc<Exi_ISO_ChargeServiceType>();
    charge->ServiceID = m_chargeService.id;
    charge->ServiceCategory = m_chargeService.category;
    charge->FreeService = m_flags[17] ? 1 : 0;
    if (!m_chargeService.name.empty()) {
        charge->ServiceName = AllocText(m_chargeService.name, kServiceNameMax);
        charge->ServiceNameFlag = 1;
    }
    if (!m_chargeService.scope.empty()) {
        charge->ServiceScope = AllocText(m_chargeService.scope, kServiceScopeMax);
        charge->ServiceScopeFlag = 1;
    }
    auto* modes = charge->SupportedEnergyTransferMode = Alloc<Exi_ISO_SupportedEnergyTransferModeType>();
    if (m_singlePhase)
        modes->EnergyTransferMode[modes->EnergyTransferModeCount++] = 0;
    if (m_threePhase)
        modes->EnergyTransferMode[modes->EnergyTransferModeCount++] = 1;
    if (m_pendingCode == 5) {
        if (options->PaymentOptionCount == 0)
            options->PaymentOption[options->PaymentOptionCount++] = 1;
        if (modes->EnergyTransferModeCount == 0)
            modes->EnergyTransferMode[modes->EnergyTransferModeCount++] = 0;
    }
    Exi_ISO_ServiceType** next = nullptr;
    for (const Service& s : m_services) {
        if (!s.offered)
            continue;
        if (next == nullptr) {
            res->ServiceList = Alloc<Exi_ISO_ServiceListType>();
            res->ServiceListFlag = 1;
            next = &res->ServiceList->Service;
        }
        auto* service = Alloc<Exi_ISO_ServiceType>();
        service->ServiceID = s.id;
        service->ServiceCategory = s.category;
        service->FreeService = s.free ? 1 : 0;
        if (!s.name.empty()) {
            service->ServiceName = AllocText(s.name, kServiceNameMax);
            service->ServiceNameFlag = 1;
        }
        if (!s.scope.empty()) {
            service->ServiceScope = AllocText(s.scope, kServiceScopeMax);
            service->ServiceScopeFlag = 1;
        }
        *next = service;
        next = &service->NextServicePtr;
    }
    return Finish(&res->ResponseCode, 0);
}

int VSCCProtocol::GenerateServiceDetailRes()
{
    if (!m_version.IsUsable())
        return 4;
    auto* res = SetBody(Alloc<Exi_ISO_ServiceDetailResType>(), EXI_ISO_SERVICE_DETAIL_RES_ID);
    const auto* req = static_cast<const Exi_ISO_ServiceDetailReqType*>(ReceivedBody(EXI_ISO_SERVICE_DETAIL_REQ_ID));
    if (req == nullptr) {
        Log(1, "Missing service ID in request");
        return Finish(&res->ResponseCode, 6);
    }
    res->ServiceID = req->ServiceID;
    const Service* found = nullptr;
    if (req->ServiceID != m_chargeService.id)
        for (const Service& s : m_services)
            if (s.offered && s.id == req->ServiceID) {
                found = &s;
                break;
            }
    if (found == nullptr) {
        Log(1, "Service not found");
        return Finish(&res->ResponseCode, 6);
    }
    Exi_ISO_ParameterSetType** nextSet = nullptr;
    for (const ParamSet& set : found->sets) {
        // A parameter set needs at least one parameter: a set whose parameters were all
        // cleared is left out, or the whole response could not be encoded.
        const bool named = std::any_of(set.params.begin(), set.params.end(), [](const Param& p) { return !p.name.empty(); });
        if (!set.enabled || !named)
            continue;
        if (nextSet == nullptr) {
            res->ServiceParameterList = Alloc<Exi_ISO_ServiceParameterListType>();
            res->ServiceParameterListFlag = 1;
            nextSet = &res->ServiceParameterList->ParameterSet;
        }
        auto* out = Alloc<Exi_ISO_ParameterSetType>();
        out->ParameterSetID = int16_t(set.id);
        Exi_ISO_ParameterType** nextParam = &out->Parameter;
        for (const Param& p : set.params) {
            if (p.name.empty())
                continue;
            auto* param = Alloc<Exi_ISO_ParameterType>();
            param->Name = AllocText(p.name, kParamNameMax);
            auto* v = param->ChoiceValue = Alloc<Exi_ISO_ParameterChoiceType>();
            switch (p.type) {
            case 0: v->boolValue = p.number != 0; v->boolValueFlag = 1; break;
            case 1: v->intValue = int32_t(p.number); v->intValueFlag = 1; break;
            case 2: v->shortValue = int16_t(p.number); v->shortValueFlag = 1; break;
            case 3: v->byteValue = int8_t(p.number); v->byteValueFlag = 1; break;
            case 4:
                v->physicalValue = Alloc<Exi_ISO_PhysicalValueType>();
                WriteFloatValue(v->physicalValue, p.number, 0);
                v->physicalValueFlag = 1;
                break;
            default: v->stringValue = AllocText(p.text, kStringValueMax); v->stringValueFlag = 1; break;
            }
            *nextParam = param;
            nextParam = &param->NextParameterPtr;
        }
        *nextSet = out;
        nextSet = &out->NextParameterSetPtr;
    }
    return Finish(&res->ResponseCode, 0);
}

int VSCCProtocol::GenerateServicePaymentSelectionRes()
{
    m_contractReceipt = false;
    const auto* req = static_cast<const Exi_ISO_PaymentServiceSelectionReqType*>(
        ReceivedBody(EXI_ISO_PAYMENT_SERVICE_SELECTION_REQ_ID));
    if (req == nullptr)
        return 4;
    auto* res = SetBody(Alloc<Exi_ISO_PaymentServiceSelectionResType>(),
                     EXI_ISO_PAYMENT_SERVICE_SELECTION_RES_ID);
    bool allowed = false;
    if (req->SelectedPaymentOption == 0 && m_payContract) {
        allowed = true;
        m_contractReceipt = true;
    } else if (req->SelectedPaymentOption == 1 && m_payExternal) {
        allowed = true;
    }
    bool charge = false;
    for (const Exi_ISO_SelectedServiceType* s = req->SelectedServiceList ? req->SelectedServiceList->SelectedService
                                                                        : nullptr;
         s; s = s->NextSelectedServicePtr)
        charge = charge || s->ServiceID == m_chargeService.id;
    if (!charge) {
        Log(1, "Service not found");
        return Finish(&res->ResponseCode, 8);
    }
    if (!allowed) {
        Log(1, "Selected payment option not found in service list");
        return Finish(&res->ResponseCode, 9);
    }
    return Finish(&res->ResponseCode, 0);
}
