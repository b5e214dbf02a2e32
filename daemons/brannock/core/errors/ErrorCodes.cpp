#include "core/errors/ErrorCodes.h"

#include <algorithm>

namespace brannock::errors {

const std::array<int, 35> kCodeOfErrorId = {
    0x401018, // CertChainError
    0x401015, // CertificateExpired
    0x401021, // CertificateNotAllowedAtThisEVSE
    0x401016, // CertificateRevoked
    0x40101A, // ChallengeInvalid
    0x40101D, // ChargingProfileInvalid
    0x40100C, // CommunicationSetupFailure
    0x401026, // CommunicationTimeout
    0x401019, // ContractCanceled
    0x401022, // PlcFirmwareChecksumCorrupt
    0x40100E, // MatchingFailure
    0x401017, // NoCertificateAvailable
    0x401020, // NoChargeServiceSelected
    0x401013, // PaymentSelectionInvalid
    0x40101F, // PowerDeliveryNotApplied
    0x40100F, // SequenceError
    0x401012, // ServiceIDInvalid
    0x401014, // ServiceSelectionInvalid
    0x401010, // SignatureError
    0x40101E, // TariffSelectionInvalid
    0x401025, // TcpListeningPortError
    0x401011, // UnknownSession
    0x40101B, // WrongEnergyTransferMode
    0x40101C, // WrongChargeParameter
    0x401023, // PlcOnCpError
    0x401024, // PlcOnCpTimeout
    0x401022, // PlcOnCpFirmwareChecksumCorrupt
    0x40100D, // TlsVehicleError
    0x40100C, // PlcOutOfOperation
    0x40100C, // NoSupportedAppProtocol
    0x40100E, // RenegotiationWithoutSession
    0x300401, // MeteringDeviceConnectionError
    0x300003, // PlcSelfTestFailed
    0x401100, // PhaseSwitchSequenceError
    0x401101, // PhaseSwitchSetupError
};

// The codes of ids 0 to 27 but those of 9, 18, 24, 25 and 26: the signature error stays.
const std::array<int, 23> kSessionRelatedCodes = {
    0x401015, 0x401018, 0x401021, 0x401016, 0x40101A, 0x40101D, 0x40100C, 0x401026,
    0x401019, 0x40100E, 0x401017, 0x401020, 0x401013, 0x40101F, 0x40100F, 0x401012,
    0x401014, 0x40101E, 0x401025, 0x401011, 0x40101B, 0x40101C, 0x40100D,
};

const std::array<int, 4> kChargingStoppingCodes = {0xC00201, 0xE10203, 0xE10213, 0xE10223};

template <std::size_t N> static bool contains(const std::array<int, N>& codes, int code)
{
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

bool isSessionRelated(int code)
{
    return contains(kSessionRelatedCodes, code);
}

bool isChargingStopping(int code)
{
    return contains(kChargingStoppingCodes, code);
}

bool isUndervoltage(int code)
{
    return code == 0xE10223 || (code & ~0x10) == 0xE10203;
}

} // namespace brannock::errors
