/*
 * Copies the flat transport settings, with the nested TLS group spread over separate fields, into
 * a new SHIP configuration returned by value, so later changes to either object do not affect the
 * other.
 */
#include "zez/zez_default_ship_transport.h"

namespace zez_default_ship_transport {

zez_ship::ShipConfiguration ShipTransportConfiguration::getShipConfiguration() const
{
    zez_ship::ShipConfiguration out;
    // An empty address adds no entry, rather than putting an empty string in the bind list.
    if (!listenAddress.empty())
        out.bindAddresses.push_back(listenAddress);
    out.port = port;
    out.certificateDirectory = certificateDirectory;
    out.workingDirectory = workingDirectory;
    out.trustStoreFile = trustStoreFile;
    out.shipId = shipId;
    out.pin = pin;
    out.networkInterface = networkInterface;
    out.maxConnections = maxConnections;
    out.brand = brand;
    out.deviceType = deviceType;
    out.model = model;
    out.serviceInstanceLabel = serviceInstanceLabel;
    out.allowedInterfaces = allowedInterfaces;
    out.tlsCipherList = tls.cipherList;
    out.tlsCurves = tls.curves;
    out.tlsSignatureAlgorithms = tls.signatureAlgorithms;
    return out;
}

} // namespace zez_default_ship_transport
