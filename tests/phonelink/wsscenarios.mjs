// Scenarios of several npm "ws" clients against the phone link's WebSocket server, each
// printing what its clients saw as one JSON object per line.
//
//   node wsscenarios.mjs owners   ws://127.0.0.1:PORT/?secret=SECRET
//   node wsscenarios.mjs unpaired ws://127.0.0.1:PORT/ COUNT
//
// The client comes from the folder named by KOVR0_WS_CLIENT_DIR (scripts/install-node-clients.sh).
import { createRequire } from 'node:module';
import path from 'node:path';

const clientDir = process.env.KOVR0_WS_CLIENT_DIR;
if (!clientDir) {
    console.error('KOVR0_WS_CLIENT_DIR is not set');
    process.exit(2);
}
const require = createRequire(path.join(clientDir, 'index.js'));
const WebSocket = require('ws');

const [scenario, url, countText] = process.argv.slice(2);

// A client whose replies are awaited one request id at a time.
function open(address) {
    return new Promise((resolve, reject) => {
        const socket = new WebSocket(address);
        const waiting = new Map();
        let nextId = 1;
        socket.on('message', (data) => {
            const frame = JSON.parse(data.toString());
            if (frame.connected)
                resolve(client);
            const wanted = waiting.get(frame.requestId);
            if (wanted) {
                waiting.delete(frame.requestId);
                wanted(frame);
            }
        });
        socket.on('error', reject);
        const client = {
            socket,
            ask(command) {
                const requestId = `r${nextId++}`;
                return new Promise((answer) => {
                    waiting.set(requestId, answer);
                    socket.send(JSON.stringify({ ...command, requestId }));
                });
            },
            close() {
                return new Promise((closed) => {
                    socket.on('close', closed);
                    socket.close(1000);
                });
            },
        };
    });
}

// B learns all it can about A's job and tries to stop it; after A has gone it tries again.
async function owners() {
    const job = { prg: 'D_MOTOR', job: 'STATUS' };
    const a = await open(url);
    const b = await open(url);
    const started = await a.ask({ cmd: 'startjob', ...job, requestorId: 'page-a' });
    const listed = (await b.ask({ cmd: 'listjobs' })).jobs[0];
    const copied = { cmd: 'stopjob', prg: listed.prg, job: listed.job,
                     requestorId: listed.requestorId };
    const refused = await b.ask(copied);
    const stillListed = (await b.ask({ cmd: 'listjobs' })).count;
    await a.close();
    const stopped = await b.ask(copied);
    await b.close();
    console.log(JSON.stringify({ started, listed, refused, stillListed, stopped }));
}

// COUNT connections without the secret, opened at once: how and why each was closed.
async function unpaired() {
    const count = Number(countText);
    const closes = await Promise.all(Array.from({ length: count }, () => new Promise((done) => {
        const socket = new WebSocket(url);
        socket.on('error', () => {});
        socket.on('close', (code, reason) => done({ code, reason: reason.toString() }));
    })));
    console.log(JSON.stringify({ closes }));
}

const scenarios = { owners, unpaired };
if (!scenarios[scenario]) {
    console.error(`unknown scenario '${scenario}'`);
    process.exit(2);
}
setTimeout(() => {
    console.error('the scenario did not end within 30 s');
    process.exit(3);
}, 30000).unref();
scenarios[scenario]().then(() => process.exit(0), (error) => {
    console.error(`error: ${error.message}`);
    process.exit(1);
});
