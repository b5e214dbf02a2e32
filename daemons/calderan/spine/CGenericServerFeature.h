#pragma once
// The base of every SPINE server feature the station offers the energy manager: one hook per
// command classifier, writes arbitrated against bindings and always answered with a result,
// notifications to the first subscriber that takes them.

#include "zez/zez_spine.h"

#include <QString>

#include <cstdint>

namespace HEMS {
enum class eDeviceFeatures : uint32_t
{
};
enum class eEVSEFeatures : uint32_t
{
    DeviceClassification = 1,
    DeviceDiagnosis = 2,
    DeviceClassificationClient = 3,
    DeviceConfiguration = 4,
    DeviceDiagnosisClient = 5,
    Bill = 6,
    LoadControl = 7,
    Measurement = 8,
    ElectricalConnection = 9,
};
enum class eEVFeatures : uint32_t
{
    LoadControl = 1,
    ElectricalConnection = 2,
    Measurement = 3,
    DeviceConfiguration = 5,
    DeviceClassification = 6,
    TimeSeries = 7,
    IncentiveTable = 8,
    DeviceDiagnosis = 9,
    Identification = 10,
};
} // namespace HEMS

class CGenericServerFeature : public zez_spine::ServerFeature
{
public:
    CGenericServerFeature() = default;

    bool handleDatagram(const zez_spine::DatagramRecord& record) override;
    bool handlePendingDatagramResponse(const zez_spine::DatagramRecord& record,
                                       const zez_spine::DatagramMemo& memo) override;
    bool timeoutHandler(const zez_spine::DatagramMemo&) override { return true; }
    bool allowBinding(const zez_datagram::FeatureAddress&) override { return false; }
    bool allowSubscription(const zez_datagram::FeatureAddress&) override { return true; }

    // The command answering a read of that data type; empty when the feature does not serve it.
    virtual zez_datagram::Cmd GenericFeature_onRead(zez_datagram::CmdData::Type type,
                                                    const zez_spine::DatagramRecord& record) = 0;
    virtual bool GenericFeature_onWrite(zez_datagram::CmdData::Type, const zez_spine::DatagramRecord&) { return false; }
    virtual bool GenericFeature_onCall(zez_datagram::CmdData::Type, const zez_spine::DatagramRecord&) { return false; }
    virtual bool GenericFeature_onNotify(zez_datagram::CmdData::Type, const zez_spine::DatagramRecord&) { return false; }
    virtual bool GenericFeature_onReply(zez_datagram::CmdData::Type, const zez_spine::DatagramRecord&) { return false; }
    virtual bool GenericFeature_onResult(zez_datagram::CmdData::Type, const zez_spine::DatagramRecord&) { return false; }
    // Sends the command as a notify to the subscribers in the stack's order, skipping those
    // whose device is not connected, and stops at the first that took it.
    virtual bool GenericFeature_notifyClients(const zez_datagram::Cmd& cmd, bool pending);
    virtual zez_datagram::Cmd GenericFeature_createResultData(int errorNumber, const QString& description);
    // One supported function: readable, and writable (with partial writes) where asked.
    static zez_datagram::FunctionProperty GenericFeature_createFunction(zez_datagram::Function function,
                                                                        bool write = false, bool partialWrite = false);
    static void GenericFeature_createBaseFeatureDescription(zez_datagram::NetworkManagementFeatureDescriptionData& d,
                                                            HEMS::eDeviceFeatures number, bool server,
                                                            zez_datagram::FeatureType type, const QString& text);
    static void GenericFeature_createBaseFeatureDescription(zez_datagram::NetworkManagementFeatureDescriptionData& d,
                                                            HEMS::eEVSEFeatures number, bool server,
                                                            zez_datagram::FeatureType type, const QString& text);
    static void GenericFeature_createBaseFeatureDescription(zez_datagram::NetworkManagementFeatureDescriptionData& d,
                                                            HEMS::eEVFeatures number, bool server,
                                                            zez_datagram::FeatureType type, const QString& text);

private:
    bool answerRead(const zez_spine::DatagramRecord& record);
    bool answerWrite(const zez_spine::DatagramRecord& record);
};
