#pragma once
// Where the freeze frame's values come from: service names, object paths, interfaces and
// property names of the peers, in one place.

namespace FaultwardenPeers {

struct Address
{
    const char* service;
    const char* path;
    const char* interface;
};

// The connection manager answers under service names equal to its interface names.
extern const Address kICan;
extern const Address kScc;
extern const Address kFrostLine;
extern const Address kSaltmarsh;
extern const Address kPowerController;
extern const Address kNetworkController;
extern const Address kWifiStatus;
extern const Address kGlobalStatus;
extern const Address kModemStatus;
extern const Address kEthernetStatus;

namespace Property {
extern const char* const icanEnergy;
extern const char* const icanCP;
extern const char* const m4CoreState;
extern const char* const clearAllPowerBoardDTCs;
extern const char* const chargeState;
extern const char* const qcaLinkState;
extern const char* const temperatures;
extern const char* const chargingDetails;
extern const char* const deviceState;
extern const char* const wifiMac;
extern const char* const wifiState;
extern const char* const globalState;
extern const char* const modemState;
extern const char* const ethConnected;
} // namespace Property

// The Wi-Fi status signal followed for the current values.
extern const char* const kWifiStateChanged;

} // namespace FaultwardenPeers
