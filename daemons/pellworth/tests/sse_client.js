// An event-stream client of its own kind: prints each named event it receives as one JSON
// line, and a line when the stream opens.
const { EventSource } = require('eventsource');

const [url, ...names] = process.argv.slice(2);
const source = new EventSource(url);
const print = (value) => process.stdout.write(JSON.stringify(value) + '\n');
source.onopen = () => print({ open: true });
source.onerror = (e) => print({ error: String(e.message || e.type) });
for (const name of names)
  source.addEventListener(name, (e) => print({ event: e.type, data: e.data }));
