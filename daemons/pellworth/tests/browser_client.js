// A browser as the event-stream client: headless Chromium loads the front end's page, whose
// EventSource reports each named event; printed as one JSON line each, like sse_client.js.
const { chromium } = require('playwright-core');

const [url, ...names] = process.argv.slice(2);
const print = (value) => process.stdout.write(JSON.stringify(value) + '\n');

(async () => {
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu'],
  });
  const page = await browser.newPage();
  await page.exposeFunction('report', print);
  await page.goto(url);
  await page.evaluate((names) => {
    const source = new EventSource('/api/v2/events');
    source.onopen = () => window.report({ open: true });
    source.onerror = () => window.report({ error: 'stream error' });
    for (const name of names)
      source.addEventListener(name, (e) => window.report({ event: e.type, data: e.data }));
  }, names);
  // Runs until the test ends it.
  process.on('SIGTERM', async () => {
    await browser.close();
    process.exit(0);
  });
})().catch((e) => {
  print({ error: String(e.message || e) });
  process.exit(1);
});
