// Opens one page address in Debian's headless Chromium, as a user would paste it, and prints
// one JSON line once the page reports itself connected (chromium.mjs).
//
//   node openpage.mjs CHROMIUM URL
import { runChecks } from './chromium.mjs';

const [executable, url] = process.argv.slice(2);
await runChecks(executable, [{
    name: 'pasted',
    url,
    async read(page) {
        await page.locator('#status.ok').waitFor({ timeout: 15000 });
        return {
            status: await page.locator('#status').textContent(),
            pairingShown: await page.locator('#pairing').isVisible(),
        };
    },
}]);
