// Checks OCPP 1.6 payloads against the official schemas that npm ocpp-rpc bundles, with the ajv
// validator ocpp-rpc's strict mode uses.
//   node check16.js < lines      each line: {"schema":"Authorize.req","payload":{...}}
// Prints "OK schema" or "FAIL schema message" per line, then "DONE n".
'use strict';
const readline = require('readline');
const validators = require('ocpp-rpc/lib/standard-validators');

const validator = validators.find((v) => v.subprotocol === 'ocpp1.6');
let count = 0;
readline.createInterface({ input: process.stdin }).on('line', (line) => {
  if (!line.trim()) return;
  const { schema, payload } = JSON.parse(line);
  count += 1;
  try {
    validator.validate('urn:' + schema, payload);
    console.log('OK ' + schema);
  } catch (err) {
    console.log('FAIL ' + schema + ' ' + err.message);
  }
}).on('close', () => console.log('DONE ' + count));
