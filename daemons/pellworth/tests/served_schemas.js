// Checks documents the daemon served against the REST models' JSON Schemas, with npm "ajv":
//   node served_schemas.js <schemas dir> < lines of ["<schema name>", <document>]
// Prints one line per refused document and exits 1 when there is any.
'use strict';
const fs = require('fs');
const path = require('path');
const Ajv = require('ajv');
const addFormats = require('ajv-formats');

const dir = process.argv[2];
const ajv = new Ajv({ strict: true, allErrors: true });
addFormats(ajv);
// RFC 3339: a date-time carries its offset from UTC (the package's own check lets it go).
ajv.addFormat('date-time', /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?(Z|[+-]\d\d:\d\d)$/i);
for (const file of fs.readdirSync(dir).filter((f) => f.endsWith('.json')))
  ajv.addSchema(JSON.parse(fs.readFileSync(path.join(dir, file), 'utf8')));

let failures = 0;
let checked = 0;
for (const line of fs.readFileSync(0, 'utf8').split('\n').filter((l) => l.trim())) {
  const [name, document] = JSON.parse(line);
  const validate = ajv.getSchema(name + '.json');
  if (!validate) {
    console.log(name + ': no such schema');
    ++failures;
  } else if (!validate(document)) {
    console.log(name + ': ' + ajv.errorsText(validate.errors) + ' in ' + JSON.stringify(document));
    ++failures;
  }
  ++checked;
}
console.log(checked + ' documents checked');
process.exit(failures || checked === 0 ? 1 : 0);
