// Debian's headless Chromium driven by playwright-core (no browser of its own), for the page
// tests: runs each check on a page of its own and prints one JSON line per check with what the
// page showed, its script errors, and "failed" with the page's text when the check failed.
//
// playwright-core comes from the folder named by KOVR0_PLAYWRIGHT_DIR
// (scripts/install-node-clients.sh).
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

// checks: [{ name, url, read(page) -> what the page shows }]
export async function runChecks(executable, checks) {
    const driverDir = process.env.KOVR0_PLAYWRIGHT_DIR;
    if (!driverDir) {
        console.error('KOVR0_PLAYWRIGHT_DIR is not set');
        process.exit(2);
    }
    const require = createRequire(path.join(driverDir, 'index.js'));
    const { chromium } = require('playwright-core');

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
                   '--disable-background-networking', '--disable-component-update',
                   '--disable-sync'],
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
}
