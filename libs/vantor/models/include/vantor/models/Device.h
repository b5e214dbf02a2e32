#pragma once
// The station itself: type plate, controller state, temperatures, energy meter and grid
// connection.

#include "vantor/models/ModelMacros.h"

#define OAIElectronicTypeplate_FIELDS(F)                                                                               \
    F(String, brand, Brand, brand, Required)                                                                           \
    F(String, bundleVersion, BundleVersion, bundle_version, Required)                                                  \
    F(String, commControllerSoftwareVersion, CommControllerSoftwareVersion, comm_controller_software_version,          \
      Required)                                                                                                        \
    F(String, hardwareVersion, HardwareVersion, hardware_version, Required)                                            \
    F(String, partNumber, PartNumber, part_number, Required)                                                           \
    F(String, powerControllerSoftwareVersion, PowerControllerSoftwareVersion, power_controller_software_version,       \
      Required)                                                                                                        \
    F(String, serialNumber, SerialNumber, serial_number, Required)

#define OAIDeviceState_FIELDS(F)                                                                                       \
    F(Double, availableRom, AvailableRom, available_rom, Required)                                                     \
    F(Int32, elapsedTimeSinceStart, ElapsedTimeSinceStart, elapsed_time_since_start, Required)                         \
    F(String, systemState, SystemState, system_state, Required)                                                        \
    F(Double, usedRom, UsedRom, used_rom, Required)

#define OAIDeviceTemperatures_FIELDS(F)                                                                                \
    F(Double, communicationControllerTemperature, CommunicationControllerTemperature,                                  \
      communication_controller_temperature, Required)                                                                  \
    F(Double, eMmcTemperature, EMmcTemperature, e_mmc_temperature, Required)                                           \
    F(Double, inputPathTemperature, InputPathTemperature, input_path_temperature, Required)                            \
    F(Double, outputPathTemperature, OutputPathTemperature, output_path_temperature, Required)                         \
    F(Double, powerControllerTemperature, PowerControllerTemperature, power_controller_temperature, Required)          \
    F(Double, relayTemperature, RelayTemperature, relay_temperature, Required)

#define OAIEnergyMeter_FIELDS(F)                                                                                       \
    F(DateTime, calibrationDate, CalibrationDate, calibration_date, Optional)                                          \
    F(Double, energyAmount, EnergyAmount, energy_amount, Optional)                                                     \
    F(String, hardwareVersion, HardwareVersion, hardware_version, Optional)                                            \
    F(String, manufacturer, Manufacturer, manufacturer, Optional)                                                      \
    F(Int32, operatingHours, OperatingHours, operating_hours, Optional)                                                \
    F(String, publicKey, PublicKey, public_key, Optional)                                                              \
    F(String, serialNumber, SerialNumber, serial_number, Optional)                                                     \
    F(String, softwareVersion, SoftwareVersion, software_version, Optional)                                            \
    F(String, status, Status, status, Required)

#define OAIGridInformation_FIELDS(F)                                                                                   \
    F(String, gridType, GridType, grid_type, Required)                                                                 \
    F(Int32, maximumCurrentCapability, MaximumCurrentCapability, maximum_current_capability, Required)                 \
    F(Int32, minimumCurrentCapability, MinimumCurrentCapability, minimum_current_capability, Required)                 \
    F(String, normDomain, NormDomain, norm_domain, Required)

#define VANTOR_MODELS_DEVICE(M)                                                                                        \
    M(OAIElectronicTypeplate)                                                                                          \
    M(OAIDeviceState)                                                                                                  \
    M(OAIDeviceTemperatures)                                                                                           \
    M(OAIEnergyMeter)                                                                                                  \
    M(OAIGridInformation)

namespace OpenAPI {
VANTOR_MODELS_DEVICE(VANTOR_MODEL)
} // namespace OpenAPI

VANTOR_MODELS_DEVICE(VANTOR_DECLARE_METATYPE)
