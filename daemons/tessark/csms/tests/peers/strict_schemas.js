// The OCPP 2.0.1 schemas of npm "ocpp-rpc" with our own enumeration values added, as a strict
// validator for RPCServer's strictModeValidators.
'use strict';
const { createValidator } = require('ocpp-rpc');
const official = require('ocpp-rpc/lib/schemas/ocpp2_0_1.json');

// Our own values beyond the OCPP 2.0.1 lists.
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

module.exports = { strictValidator };
