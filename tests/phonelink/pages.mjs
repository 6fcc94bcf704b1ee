// Opens the program's browser pages in Debian's headless Chromium, driven by playwright-core
// (no browser of its own), and prints one JSON line per page with what the page shows.
//
//   node pages.mjs CHROMIUM WWW_FOLDER PORT SECRET
//
// playwright-core comes from the folder named by KOVR0_PLAYWRIGHT_DIR
// (scripts/install-node-clients.sh).
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const driverDir = process.env.KOVR0_PLAYWRIGHT_DIR;
if (!driverDir) {
    console.error('KOVR0_PLAYWRIGHT_DIR is not set');
    process.exit(2);
}
const require = createRequire(path.join(driverDir, 'index.js'));
const { chromium } = require('playwright-core');

const [executable, wwwDir, port, secret] = process.argv.slice(2);
const resultName = 'STAT_MOTORTEMPERATUR_WERT';

function pageUrl(name, withSecret) {
    const url = pathToFileURL(path.join(wwwDir, name));
    url.hash = withSecret ? `port=${port}&secret=${secret}` : `port=${port}`;
    return url.href;
}

const checks = [
    {
        name: 'webview',
        url: pageUrl('webview.html', true),
        async read(page) {
            const row = page.locator(`tr[data-result="${resultName}"]`);
            await row.waitFor({ timeout: 15000 });
            return { cells: await row.locator('td').allTextContents() };
        },
    },
    {
        name: 'bargraph',
        url: pageUrl('bargraph-new.html', true),
        async read(page) {
            // Read in one step in the page, so a bar being updated is never half seen.
            const bar = await page.waitForFunction((name) => {
                const row = document.querySelector(`.bar[data-result="${name}"]`);
                const width = row ? row.querySelector('.fill').getBoundingClientRect().width : 0;
                return width > 0 && { value: row.querySelector('.value').textContent, width };
            }, resultName, { timeout: 15000 });
            return bar.jsonValue();
        },
    },
    {
        name: 'barchart',
        url: pageUrl('barchart/index.html', true),
        async read(page) {
            const column = await page.waitForFunction((name) => {
                const rect = document.querySelector(`rect[data-result="${name}"]`);
                const label = document.querySelector('#chart text.name');
                if (!rect || !label) return null;
                const box = label.getBoundingClientRect();
                const chart = document.getElementById('chart').getBoundingClientRect();
                return {
                    height: Number(rect.getAttribute('height')),
                    labelInside: box.left >= chart.left && box.right <= chart.right
                        && box.top >= chart.top && box.bottom <= chart.bottom,
                    labelTip: label.querySelector('title')?.textContent ?? '',
                };
            }, resultName, { timeout: 15000 });
            return column.jsonValue();
        },
    },
    {
        name: 'unpaired',
        url: pageUrl('webview.html', false),
        async read(page) {
            await page.locator('#pairing').waitFor({ state: 'visible', timeout: 15000 });
            return {
                pairingShown: await page.locator('#pairing').isVisible(),
                rows: await page.locator('tr[data-result]').count(),
            };
        },
    },
];

const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'kovr0-chromium-'));
const asRoot = typeof process.getuid === 'function' && process.getuid() === 0;
let context;
try {
    context = await chromium.launchPersistentContext(userDataDir, {
        executablePath: executable,
        headless: true,
        // Chromium refuses its sandbox to root only.
        chromiumSandbox: !asRoot,
        args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
               '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    });
    for (const check of checks) {
        const page = await context.newPage();
        const errors = [];
        page.on('pageerror', (error) => errors.push(String(error)));
        await page.goto(check.url);
        let seen;
        try {
            seen = await check.read(page);
        } catch (error) {
            seen = { failed: String(error), body: await page.locator('body').innerText() };
        }
        console.log(JSON.stringify({ page: check.name, errors, ...seen }));
        await page.close();
    }
} finally {
    if (context)
        await context.close();
    fs.rmSync(userDataDir, { recursive: true, force: true });
}
