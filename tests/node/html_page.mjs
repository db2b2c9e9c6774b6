// Opens TarvikCheck's HTML error reference in the system's chromium, headless, and says
// what a person would see, one line each, for the test that runs it to compare:
//   rows: <the id of every row shown>
//   search "<query>": <the ids of the rows left>          (one line per query)
//   anchor <id>: scrolled=<bool> visible=<bool> target=<bool>
//   requests: <every request but the page itself>, errors: <script errors>
// and writes a screenshot of the page opened at the anchor, for a person to look at.
//
//   node html_page.mjs PAGE.html SCREENSHOT.png ANCHOR QUERY...
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import puppeteer from 'puppeteer-core';

const [page_file, screenshot, anchor, ...queries] = process.argv.slice(2);
const url = pathToFileURL(path.resolve(page_file)).href;
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tarvik-chromium-'));
const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: true,
  userDataDir: profile,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
         '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
const lines = [];
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 900 });
  const requests = [];
  const errors = [];
  page.on('request', (r) => { if (r.url().split('#')[0] !== url) requests.push(r.url()); });
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });

  const shown = () => page.$$eval('tr[data-search]', (rows) =>
    rows.filter((r) => r.offsetParent !== null).map((r) => r.id).join(' '));

  await page.goto(url, { waitUntil: 'load' });
  lines.push('rows: ' + await shown());
  for (const query of queries) {
    await page.$eval('#search', (box) => { box.value = ''; box.dispatchEvent(new Event('input')); });
    await page.type('#search', query);
    lines.push(`search "${query}": ` + await shown());
  }
  await page.goto('about:blank');
  await page.goto(url + '#' + anchor, { waitUntil: 'load' });
  const seen = await page.evaluate((id) => {
    const row = document.getElementById(id);
    if (!row) return 'missing';
    const r = row.getBoundingClientRect();
    const bar = document.getElementById('bar').getBoundingClientRect();
    return `scrolled=${window.scrollY > 0} ` +
      `visible=${r.top >= bar.bottom - 1 && r.bottom <= window.innerHeight} ` +
      `target=${row.matches(':target')}`;
  }, anchor);
  lines.push(`anchor ${anchor}: ${seen}`);
  await page.screenshot({ path: screenshot });
  lines.push(`requests: ${requests.join(' ') || 'none'}, errors: ${errors.join(' | ') || 'none'}`);
} finally {
  await browser.close();
  fs.rmSync(profile, { recursive: true, force: true });
}
process.stdout.write(lines.join('\n') + '\n');
