// The OCPP 2.0.1 schemas of npm "ocpp-rpc" with the station's own enumeration values added, as
// a strict validator for RPCServer's strictModeValidators: the local run's CSMS and the test
// CSMSs take what the station sends and is sent, and refuse everything else the schemas refuse.
// A plain OCPP 2.0.1 CSMS refuses these values (docs/differences.md says what each is for).
'use strict';
const { createValidator } = require('ocpp-rpc');
const official = require('ocpp-rpc/lib/schemas/ocpp2_0_1.json');

// The station's own values beyond the OCPP 2.0.1 lists, by the schemas' type name.
const ownValues = {
  CertificateSigningUseEnumType: ['TavoPECertificate', 'ChargingStationCertificate20'],
  MessageTriggerEnumType: ['SignTavoPECertificate'],
};

function strictValidator() {
  const schemas = JSON.parse(JSON.stringify(official));
  for (const schema of schemas) {
    for (const [name, values] of Object.entries(ownValues)) {
      if (schema.definitions && schema.definitions[name]) schema.definitions[name].enum.push(...values);
    }
  }
  return createValidator('ocpp2.0.1', schemas);
}

module.exports = { ownValues, strictValidator };
