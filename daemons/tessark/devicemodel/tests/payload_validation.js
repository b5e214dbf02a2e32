// Validates payloads built from the device model against npm "ocpp-rpc"'s bundled OCPP 2.0.1
// schemas, offline: NotifyReport of the three report bases (with and without the calibration
// law), GetVariablesResponse for every variable, SetVariablesResponse for a table of writes,
// and the answers and messages of a monitoring session.
//   node payload_validation.js <path of tessark_devicemodel_dump>
'use strict';
const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { createValidator } = require('ocpp-rpc');
const schemas = require('ocpp-rpc/lib/schemas/ocpp2_0_1.json');

const dump = process.argv[2];
const validator = createValidator('ocpp2.0.1', schemas);
const failures = [];

function run(args) {
  return JSON.parse(execFileSync(dump, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }));
}

function validate(what, schemaId, payload) {
  try {
    validator.validate(schemaId, payload);
  } catch (err) {
    failures.push(what + ': ' + err.message);
  }
}

const reportSizes = {};
for (const flag of [[], ['--eichrecht']]) {
  for (const base of ['ConfigurationInventory', 'FullInventory', 'SummaryInventory']) {
    const what = base + (flag.length ? ' (calibration law)' : '');
    const report = run(flag.concat([base]));
    validate(what, 'urn:NotifyReport.req', report);
    if (report.requestId !== 1 || report.seqNo !== 0 || report.tbc !== false)
      failures.push(what + ': header ' + JSON.stringify([report.requestId, report.seqNo, report.tbc]));
    reportSizes[what] = (report.reportData || []).length;
  }
  const got = run(flag.concat(['getvariables']));
  validate('GetVariablesResponse' + flag.join(''), 'urn:GetVariables.conf', got);
  if (got.getVariableResult.some((r) => r.variable.name === 'BasicAuthPassword' && 'attributeValue' in r))
    failures.push('BasicAuthPassword value was read out');
}
if (reportSizes.FullInventory !== 215 || reportSizes['FullInventory (calibration law)'] !== 217)
  failures.push('full inventories: ' + JSON.stringify(reportSizes));
if (reportSizes.SummaryInventory !== 2) failures.push('summary inventory: ' + reportSizes.SummaryInventory);

// Writes as the CSMS sends them, with the status each must get.
const writes = [
  ['OCPPCommCtrlr', null, 'HeartbeatInterval', null, '120', null, 'Accepted'],
  ['OCPPCommCtrlr', null, 'HeartbeatInterval', null, '59', null, 'Rejected'],
  ['OCPPCommCtrlr', null, 'HeartbeatInterval', null, '120', 'Target', 'NotSupportedAttributeType'],
  ['OCPPCommCtrlr', null, 'ActiveNetworkProfile', null, '2', null, 'Rejected'],
  ['ocppcommctrlr', null, 'messageattempts', 'TransactionEvent', '3', 'Actual', 'Accepted'],
  ['SecurityCtrlr', null, 'BasicAuthPassword', null, 'a-password-of-20-chars', null, 'Accepted'],
  ['SecurityCtrlr', null, 'BasicAuthPassword', null, 'short', null, 'Rejected'],
  ['ChargingStation', null, 'ConfiguredCustomerLimit', null, '22081', null, 'Rejected'],
  ['ChargingStation', null, 'ConfiguredCustomerLimit', null, '7400', null, 'Accepted'],
  ['DataLink', 'LTE', 'APN', null, 'internet.example', null, 'Accepted'],
  ['DataLink', 'LTE', 'simPin', null, '1234', null, 'Accepted'],
  ['DataLink', null, 'Enabled', null, 'false', null, 'UnknownComponent'],
  ['SmartChargingCtrlr', null, 'PVExcessMode', null, 'SolarOnly', null, 'Accepted'],
  ['TxCtrlr', null, 'EVConnectionTimeOut', null, '0', null, 'Rejected'],
  ['AuthCtrlr', null, 'Enabled', null, 'true', null, 'Accepted'],
  ['ClockCtrlr', null, 'DateTime', null, '2026-01-01T00:00:00Z', null, 'Rejected'],
  ['Nowhere', null, 'Enabled', null, 'true', null, 'UnknownComponent'],
  ['MonitoringCtrlr', null, 'Nothing', null, '1', null, 'UnknownVariable'],
  ['EVSE', null, 'AllowReset', null, 'true', 'MaxSet', 'Rejected'],
  ['TariffCostCtrlr', null, 'Currency', null, 'x'.repeat(1000), null, 'Accepted'],
];
const request = {
  setVariableData: writes.map(([component, instance, variable, vinstance, value, attribute]) => {
    const item = { attributeValue: value, component: { name: component }, variable: { name: variable } };
    if (instance) item.component.instance = instance;
    if (vinstance) item.variable.instance = vinstance;
    if (attribute) item.attributeType = attribute;
    return item;
  }),
};
validate('SetVariablesRequest', 'urn:SetVariables.req', request);
const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'dmdump-')), 'set.json');
fs.writeFileSync(file, JSON.stringify(request));
const set = run(['setvariables', file]);
fs.rmSync(path.dirname(file), { recursive: true, force: true });
validate('SetVariablesResponse', 'urn:SetVariables.conf', set);
set.setVariableResult.forEach((result, i) => {
  if (result.attributeStatus !== writes[i][6])
    failures.push('write ' + i + ' ' + writes[i][2] + ': ' + result.attributeStatus + ' != ' + writes[i][6]);
});

// A monitoring session: set, clear, report and periodic events.
const monitoring = run(['monitoring']);
const schemaIds = {
  SetVariableMonitoringResponse: 'urn:SetVariableMonitoring.conf',
  ClearVariableMonitoringResponse: 'urn:ClearVariableMonitoring.conf',
  GetMonitoringReportResponse: 'urn:GetMonitoringReport.conf',
  NotifyMonitoringReportRequest: 'urn:NotifyMonitoringReport.req',
  NotifyEventRequest: 'urn:NotifyEvent.req',
};
for (const [name, schemaId] of Object.entries(schemaIds)) {
  if (!monitoring[name]) failures.push('missing ' + name);
  else validate(name, schemaId, monitoring[name]);
}
const setStatuses = monitoring.SetVariableMonitoringResponse.setMonitoringResult.map((r) => r.status);
const wantedStatuses = ['Accepted', 'Accepted', 'Accepted', 'Accepted', 'Duplicate', 'UnsupportedMonitorType',
                        'Rejected', 'UnknownComponent', 'UnknownVariable', 'Rejected', 'Rejected'];
if (JSON.stringify(setStatuses) !== JSON.stringify(wantedStatuses)) failures.push('monitor statuses ' + setStatuses);
if (monitoring.NotifyEventRequest.eventData.length !== 1) failures.push('periodic events');

for (const f of failures) console.log('FAIL ' + f);
console.log(failures.length + ' errors');
process.exit(failures.length ? 1 : 0);
