// The pages' link to the workbench's WebSocket server. The port and the pairing secret come
// from the URL fragment (#port=…&secret=…), which the program's windows append; without a
// secret the page asks for it and keeps what the user typed in its local storage. Nothing is
// loaded from outside: the pages work from disk.
"use strict";

const Kovr0Link = (() => {
  const storageKey = "kovr0.pairingSecret";
  const defaultPort = 33333;

  function fragmentValues() {
    const values = new URLSearchParams(window.location.hash.replace(/^#/, ""));
    const port = parseInt(values.get("port") || "", 10);
    return {
      port: port > 0 && port < 65536 ? port : defaultPort,
      secret: values.get("secret") || "",
    };
  }

  function storedSecret() {
    try {
      return window.localStorage.getItem(storageKey) || "";
    } catch (e) {
      return ""; // storage refused (private mode): the field asks each time
    }
  }

  function storeSecret(secret) {
    try {
      window.localStorage.setItem(storageKey, secret);
    } catch (e) {
      // kept for this visit only
    }
  }

  // options: onJob(frame), onStatus(text, ok), pairing: {form, input, error} elements, and
  // optionally onConnected(socketId) and onFrame(frame), which sees every frame. Returns the link: send(command) answers with the reply to
  // that command (matched by its requestId), or fails when the page is not connected.
  function connect(options) {
    const fragment = fragmentValues();
    let secret = fragment.secret || storedSecret();
    // The server takes the next port when its own is taken; the page tries both in turn.
    const ports = [fragment.port, fragment.port === 65535 ? 0 : fragment.port + 1];
    let portIndex = 0;
    let socket = null;
    let retryTimer = null;
    let connected = false;
    let nextRequest = 1;
    const waiting = new Map(); // requestId -> {resolve, reject}

    function failWaiting(reason) {
      for (const entry of waiting.values()) entry.reject(new Error(reason));
      waiting.clear();
    }

    const pairing = options.pairing;
    function showPairing(message) {
      pairing.form.hidden = false;
      pairing.error.textContent = message || "";
      pairing.input.focus();
    }
    pairing.form.addEventListener("submit", (event) => {
      event.preventDefault();
      const typed = pairing.input.value.trim();
      if (!typed) return;
      secret = typed;
      storeSecret(typed);
      pairing.form.hidden = true;
      open();
    });

    function scheduleRetry() {
      if (retryTimer || !secret) return;
      retryTimer = window.setTimeout(() => {
        retryTimer = null;
        open();
      }, 1000);
    }

    function open() {
      if (!secret) {
        options.onStatus("Not paired", false);
        showPairing("");
        return;
      }
      if (socket) socket.close();
      const port = ports[portIndex];
      const url = "ws://127.0.0.1:" + port + "/?secret=" + encodeURIComponent(secret);
      options.onStatus("Connecting to port " + port + "…", false);
      const ws = new WebSocket(url);
      socket = ws;
      let registered = false;
      ws.onmessage = (event) => {
        let frame;
        try {
          frame = JSON.parse(event.data);
        } catch (e) {
          return;
        }
        if (options.onFrame) options.onFrame(frame);
        const pending = typeof frame.requestId === "string" && waiting.get(frame.requestId);
        if (pending) {
          waiting.delete(frame.requestId);
          pending.resolve(frame);
        }
        if (frame.connected) {
          registered = true;
          connected = true;
          options.onStatus("Connected to port " + port, true);
          if (options.onConnected) options.onConnected(frame.socketId);
        } else if (frame.error === true) {
          if (frame.code === "PAIRING_FAILED" || frame.code === "PAIRING_REQUIRED") {
            secret = "";
            options.onStatus("Not paired", false);
            showPairing(frame.message || "Wrong pairing secret");
          }
        } else if (Array.isArray(frame.results) && typeof frame.ecu === "string" && !frame.ack) {
          options.onJob(frame);
        }
      };
      ws.onclose = () => {
        if (socket !== ws) return;
        socket = null;
        connected = false;
        failWaiting("Connection closed");
        if (!registered) portIndex = (portIndex + 1) % ports.length;
        if (secret) {
          options.onStatus("Disconnected, retrying…", false);
          scheduleRetry();
        }
      };
    }

    open();

    return {
      send(command) {
        if (!connected || !socket) return Promise.reject(new Error("Not connected"));
        const requestId = "page-" + nextRequest++;
        return new Promise((resolve, reject) => {
          waiting.set(requestId, { resolve, reject });
          socket.send(JSON.stringify(Object.assign({}, command, { requestId })));
        });
      },
    };
  }

  // The page's own parts: the status in #status and the pairing form in #pairingSlot. Returns
  // the link of connect.
  function start(onJob, onConnected, onFrame) {
    const slot = document.getElementById("pairingSlot");
    slot.innerHTML =
      '<form class="pairing" id="pairing" hidden>' +
      '<label for="secret">Pairing secret (in Kovr0: Tools &gt; Settings… &gt; Service, ' +
      'WebSocket Server row, "Show" or "Copy link")</label>' +
      '<input id="secret" name="secret" autocomplete="off" spellcheck="false">' +
      '<div class="error" id="pairingError"></div><button type="submit">Pair</button></form>';
    const status = document.getElementById("status");
    return connect({
      onJob,
      onConnected,
      onFrame,
      onStatus: (text, ok) => {
        status.textContent = text;
        status.classList.toggle("ok", ok);
      },
      pairing: { form: document.getElementById("pairing"),
                 input: document.getElementById("secret"),
                 error: document.getElementById("pairingError") },
    });
  }

  // The value text as a number, or null: "87.5" and " -3 " are numbers, "OK" and "" are not.
  function numberOf(text) {
    if (typeof text !== "string" || text.trim() === "") return null;
    const value = Number(text);
    return Number.isFinite(value) ? value : null;
  }

  // The job's results whose value text is a number, each with that number; names the job in
  // the page's #job line when there are any.
  function numericResults(frame) {
    const numeric = frame.results
      .map((r) => ({ r, value: numberOf(r.value) }))
      .filter((entry) => entry.value !== null);
    const job = document.getElementById("job");
    if (numeric.length > 0 && job) {
      job.className = "";
      job.textContent = frame.ecu + " · " + frame.jobname;
    }
    return numeric;
  }

  return { connect, start, numberOf, numericResults };
})();
