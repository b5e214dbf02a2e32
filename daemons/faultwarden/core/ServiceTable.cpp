/*
 * Spells out the D-Bus names of the daemon's peers as constant data, with no logic of its own.
 * Each address gives a bus name, an object path and an interface, and the Property strings name
 * values those peers offer. D-Bus compares such names exactly, case included, so a string here has
 * to change together with the peer that serves it.
 */
#include "ServiceTable.h"

namespace FaultwardenPeers {

// Bus name and interface differ here, as they do for kPowerController, so neither can stand in for
// the other.
const Address kICan = {"de.Velmora.RPMessage", "/iCanController", "de.Velmora.RPMsg.iCan"};
const Address kScc = {"de.tolvik.SCC", "/", "de.tolvik.SCC"};
const Address kFrostLine = {"de.Velmora.frostline", "/", "de.Velmora.frostline"};
const Address kSaltmarsh = {"de.tolvik.Saltmarsh", "/", "de.tolvik.Saltmarsh"};
const Address kPowerController = {"de.Velmora.systemController", "/PowerController",
                                  "de.Velmora.sysCtrl.PowerController"};
const Address kNetworkController = {"de.Velmora.ZURovu.NetworkController", "/NetworkController",
                                    "de.Velmora.ZURovu.NetworkController"};
const Address kWifiStatus = {"de.Velmora.ZURovu.WifiNetStatus", "/WifiNetStatus", "de.Velmora.ZURovu.WifiNetStatus"};
// The path does not follow the interface name, which ends in GlobalNetStatus.
const Address kGlobalStatus = {"de.Velmora.ZURovu.GlobalNetStatus", "/NetworkStatus",
                               "de.Velmora.ZURovu.GlobalNetStatus"};
const Address kModemStatus = {"de.Velmora.ZURovu.ModemNetStatus", "/ModemNetStatus", "de.Velmora.ZURovu.ModemNetStatus"};
const Address kEthernetStatus = {"de.Velmora.ZURovu.EthernetStatus", "/EthernetStatus",
                                 "de.Velmora.ZURovu.EthernetStatus"};

namespace Property {
const char* const icanEnergy = "propjIcanEnergy";
const char* const icanCP = "propjIcanCP";
const char* const m4CoreState = "propM4CoreState";
const char* const clearAllPowerBoardDTCs = "propKomErrClearAllPowerBoardDTCs";
const char* const chargeState = "ChargeState";
const char* const qcaLinkState = "propQCALinkState";
const char* const temperatures = "getTemperatures";
const char* const chargingDetails = "cumulativeChargingDetails";
const char* const deviceState = "currentDeviceState";
const char* const wifiMac = "wifi_mac_address";
const char* const wifiState = "wifi_connection_state";
const char* const globalState = "global_connection_state";
const char* const modemState = "modem_state";
const char* const ethConnected = "eth_connected";
} // namespace Property

// The text of Property::wifiState with "_changed" added.
const char* const kWifiStateChanged = "wifi_connection_state_changed";

} // namespace FaultwardenPeers
