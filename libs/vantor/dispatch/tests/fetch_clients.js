// node 20's fetch against vantor_serve: every row of the table answers its default, every JSON
// reply parses with JSON.parse, and the server's lines name the operation each request reached.
'use strict';
const { spawn, execFileSync } = require('child_process');
const readline = require('readline');

const serve = process.argv[2];
const rows = JSON.parse(execFileSync(serve, ['--routes']));
const child = spawn(serve, ['--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
const lines = [];
let waiting = null;
readline.createInterface({ input: child.stdout }).on('line', (line) => {
  lines.push(line);
  if (waiting) waiting();
});
const nextLine = () => new Promise((resolve, reject) => {
  const timer = setTimeout(() => reject(new Error('no line from vantor_serve')), 5000);
  const check = () => {
    if (lines.length) { clearTimeout(timer); waiting = null; resolve(lines.shift()); } else waiting = check;
  };
  check();
});

function fail(message) {
  console.error(message);
  child.kill();
  process.exit(1);
}

(async () => {
  const port = (await nextLine()).split(' ')[1];
  const base = `http://127.0.0.1:${port}`;
  for (const row of rows) {
    const path = row.path.replace(/\{[^}]+\}/, 'Xy7');
    const init = { method: row.method };
    if (row.method === 'PUT' || row.method === 'POST') init.body = '{"user":"a"}';
    const response = await fetch(base + path, init);
    const text = await response.text();
    if (response.status !== 200) fail(`${row.name}: status ${response.status}`);
    const line = await nextLine();
    if (!line.startsWith(row.name + ' ')) fail(`${row.name}: server reached ${line}`);
    if (row.input.startsWith('path') && !line.includes('"Xy7"')) fail(`${row.name}: value not as sent: ${line}`);
    if (row.reply === 'success') {
      if (text !== '') fail(`${row.name}: body ${text}`);
      continue;
    }
    const value = JSON.parse(text);
    const wantArray = row.reply === 'list' || row.reply === 'texts';
    if (Array.isArray(value) !== wantArray || typeof value !== 'object') fail(`${row.name}: ${text}`);
  }
  // A trailing "/" on a fixed route reaches nothing.
  const response = await fetch(`${base}/api/v2/charging/limits/`);
  if (response.status !== 404) fail(`trailing slash: ${response.status}`);
  if (lines.length) fail(`unexpected calls: ${lines}`);
  console.log(`${rows.length} operations answered`);
  child.kill();
})().catch((error) => fail(error.stack));
