// Talks to the phone link's WebSocket server with the npm "ws" client, as a page or phone would:
// connects with the pairing secret in the address, sends one command per reply it gets and
// prints every frame it receives on a line of its own, then the close code.
//
//   node wsclient.mjs ws://127.0.0.1:PORT/?secret=SECRET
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

const commands = [
    { cmd: 'ping', requestId: 'p1' },
    { cmd: 'startjob', prg: 'D_MOTOR', job: 'STATUS', requestorId: 'node', requestId: 's1' },
    { cmd: 'listjobs', requestId: 'l1' },
    { cmd: 'stopjob', prg: 'D_MOTOR', job: 'STATUS', requestorId: 'node', requestId: 't1' },
].map((command) => JSON.stringify(command));
commands.push('this is not JSON');

const socket = new WebSocket(process.argv[2]);
let next = 0;
socket.on('message', (data, isBinary) => {
    console.log(isBinary ? '(binary)' : data.toString());
    if (next < commands.length)
        socket.send(commands[next++]);
    else
        socket.close(1000);
});
socket.on('close', (code) => {
    console.log(`closed ${code}`);
    process.exit(0);
});
socket.on('error', (error) => {
    console.error(`error: ${error.message}`);
    process.exit(1);
});
setTimeout(() => {
    console.error('no answer within 10 s');
    process.exit(3);
}, 10000).unref();
