// Checks what the document classes write against JSON Schemas written by hand from the field
// tables (tests/data/schemas), with npm "ajv":
//   node schemas.js <vantor_model_tool> <tests/data>
// Every golden document (tests/data/golden) must validate, read through the tool as set and
// valid, and come back equal and valid; with any required key removed, what the tool writes
// must be refused. Every enum text read in capitals must come back as the schema spells it.
'use strict';
const { execFileSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const Ajv = require('ajv');
const addFormats = require('ajv-formats');

const [tool, data] = process.argv.slice(2);
const ajv = new Ajv({ strict: true, allErrors: true });
addFormats(ajv);
const schemas = {};
for (const file of fs.readdirSync(path.join(data, 'schemas')).filter((f) => f.endsWith('.json'))) {
  const schema = JSON.parse(fs.readFileSync(path.join(data, 'schemas', file), 'utf8'));
  if (schema.$id !== file) throw new Error(file + ': $id ' + schema.$id);
  schemas[file.replace(/\.json$/, '')] = schema;
  ajv.addSchema(schema);
}

// Requests are collected first and answered by one run of the tool.
const requests = [];
function ask(className, input, check) {
  requests.push({ line: JSON.stringify([className, input]), check });
}

function canonical(value) {
  if (Array.isArray(value)) return '[' + value.map(canonical).join(',') + ']';
  if (value && typeof value === 'object')
    return '{' + Object.keys(value).sort().map((k) => JSON.stringify(k) + ':' + canonical(value[k])).join(',') + '}';
  return JSON.stringify(value);
}

const failures = [];
const classes = execFileSync(tool, ['--classes'], { encoding: 'utf8' }).trim().split('\n').map((l) => l.split(' '));
const golden = {};
for (const file of fs.readdirSync(path.join(data, 'golden')).filter((f) => f.endsWith('.json')))
  Object.assign(golden, JSON.parse(fs.readFileSync(path.join(data, 'golden', file), 'utf8')));

let documents = 0;
let removals = 0;
for (const [kind, name] of classes) {
  const validate = ajv.getSchema(name + '.json');
  if (!validate) {
    failures.push(name + ': no schema');
    continue;
  }
  if (kind === 'enum') {
    for (const text of schemas[name].enum) {
      ask(name, JSON.stringify(text.toUpperCase()), (result) => {
        if (result.json !== text || !result.isSet || !result.isValid) failures.push(name + ': ' + JSON.stringify(result));
        if (!validate(result.json)) failures.push(name + ': ' + ajv.errorsText(validate.errors));
      });
    }
    continue;
  }
  const document = golden[name];
  if (!document) {
    failures.push(name + ': no golden document');
    continue;
  }
  documents += 1;
  if (!validate(document)) failures.push(name + ' golden: ' + ajv.errorsText(validate.errors));
  ask(name, JSON.stringify(document), (result) => {
    const written = JSON.parse(result.json);
    if (!result.isSet || !result.isValid) failures.push(name + ': read as ' + JSON.stringify(result));
    if (!validate(written)) failures.push(name + ' written: ' + ajv.errorsText(validate.errors));
    if (canonical(written) !== canonical(document))
      failures.push(name + ': wrote ' + canonical(written) + '\n  golden ' + canonical(document));
  });
  for (const key of schemas[name].required || []) {
    const without = Object.assign({}, document);
    delete without[key];
    removals += 1;
    ask(name, JSON.stringify(without), (result) => {
      const rewritten = JSON.parse(result.json);
      if (validate(rewritten)) failures.push(name + ' without ' + key + ': the schema took ' + JSON.stringify(rewritten));
    });
  }
}

// The backend password can be set but never read back.
const backend = JSON.stringify({ backendOcppVersion: 'ocpp1.6', backendPassword: 'secret', backendPort: 443,
                                 backendTlsEnabled: true, backendUrl: 'wss://csms', chargePointId: 'CP', evseId: 'E' });
ask('OAIOcppConnectionWrite', backend, (result) => {
  if (JSON.parse(result.json).backendPassword !== 'secret') failures.push('write document lost the password');
});
ask('OAIOcppConnectionRead', backend, (result) => {
  if (result.json.includes('backendPassword') || result.json.includes('secret') || !result.isValid)
    failures.push('read document: ' + result.json);
});

const answers = execFileSync(tool, ['--lines'], { input: requests.map((r) => r.line).join('\n') + '\n',
                                                  encoding: 'utf8', maxBuffer: 1 << 26 }).trim().split('\n');
if (answers.length !== requests.length) failures.push('asked ' + requests.length + ', answered ' + answers.length);
requests.forEach((r, i) => r.check(JSON.parse(answers[i])));

// The one-document form as the daemon's tests call it.
const single = JSON.parse(execFileSync(tool, ['OAIEnabled'], { input: '{"enabled": true}', encoding: 'utf8' }));
if (canonical(single) !== canonical({ json: '{\n    "enabled": true\n}\n', isSet: true, isValid: true }))
  failures.push('single form: ' + JSON.stringify(single));
try {
  execFileSync(tool, ['OAINoSuchClass'], { input: '{}', stdio: 'pipe' });
  failures.push('an unknown class did not fail');
} catch (e) {
  if (e.status !== 2) failures.push('an unknown class exited with ' + e.status);
}

if (failures.length) {
  console.error(failures.join('\n'));
  process.exit(1);
}
console.log(documents + ' golden documents validate and come back equal; ' + removals +
            ' required keys removed are refused; ' + classes.filter((c) => c[0] === 'enum').length + ' enums');
