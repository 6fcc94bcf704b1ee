// Opens the program's browser pages in Debian's headless Chromium and prints one JSON line per
// page with what the page shows (chromium.mjs).
//
//   node pages.mjs CHROMIUM WWW_FOLDER PORT SECRET
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { runChecks } from './chromium.mjs';

const [executable, wwwDir, port, secret] = process.argv.slice(2);
const resultName = 'STAT_MOTORTEMPERATUR_WERT';
// The job the test has started (by no client) and whose values it keeps changing.
const liveJob = 'D_MOTOR/STATUS_LIVE';
const liveResult = 'STAT_DREHZAHL_WERT';

// The page's message line once it names what was wanted.
async function messageAfter(page, click, wanted) {
    await click();
    const handle = await page.waitForFunction((text) => {
        const message = document.getElementById('message').textContent;
        return message.includes(text) && message;
    }, wanted, { timeout: 15000 });
    return handle.jsonValue();
}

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
        name: 'jobcontrol',
        url: pageUrl('jobcontrol.html', true),
        async read(page) {
            const seen = {};
            await page.locator(`#jobs tr[data-job="${liveJob}"]`).waitFor({ timeout: 15000 });
            seen.listed = await page.locator(`#jobs tr[data-job="${liveJob}"] td`)
                .allTextContents();
            // Two different values in turn: the row follows the pushes.
            const value = page.locator(`#live tr[data-result="${liveResult}"] td.value`);
            await value.waitFor({ timeout: 15000 });
            const first = await value.textContent();
            const next = await page.waitForFunction(([selector, before]) => {
                const now = document.querySelector(selector)?.textContent;
                return now && now !== before && now;
            }, [`#live tr[data-result="${liveResult}"] td.value`, first], { timeout: 15000 });
            seen.values = [first, await next.jsonValue()];

            await page.fill('#ecu', 'D_GETRIEBE');
            await page.fill('#job', 'STATUS_LESEN');
            await page.fill('#arg', '1');
            seen.started = await messageAfter(page, () => page.click('#startButton'), 'Started');
            const row = page.locator('#jobs tr[data-job="D_GETRIEBE/STATUS_LESEN"]');
            await row.waitFor({ timeout: 15000 });
            seen.startedRow = await row.locator('td').allTextContents();
            seen.stopped = await messageAfter(page, () => row.locator('button.stop').click(),
                                              'Stopped');
            await row.waitFor({ state: 'detached', timeout: 15000 });
            seen.refused = await messageAfter(
                page, () => page.locator(`#jobs tr[data-job="${liveJob}"] button.stop`).click(),
                'STOP_FAILED');

            await page.fill('#ecu', 'MOTOR');
            await page.fill('#job', 'IDENT');
            await page.fill('#arg', '');
            seen.ranOnce = await messageAfter(page, () => page.click('#runOnceButton'),
                                              'once:');
            seen.onceTitle = await page.locator('#onceTitle').textContent();
            seen.onceRows = [];
            for (const tr of await page.locator('#once tr').all())
                seen.onceRows.push(await tr.locator('td').allTextContents());
            return seen;
        },
    },
    {
        name: 'jobcontrol-unpaired',
        url: pageUrl('jobcontrol.html', false),
        async read(page) {
            await page.locator('#pairing').waitFor({ state: 'visible', timeout: 15000 });
            return {
                pairingShown: await page.locator('#pairing').isVisible(),
                controlShown: await page.locator('#control').isVisible(),
                label: await page.locator('#pairing label').textContent(),
            };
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

await runChecks(executable, checks);
