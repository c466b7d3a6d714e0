// The picture for docs/sender.md: headless Chromium (driven through its
// DevTools protocol on loopback) opens CNCjs's web page and connects it to
// the Ostrel link in the page's connection widget, as an operator would:
// choose the port, press Open. A second CNCjs client on the same port (its
// socket API) homes, zeroes, loads and starts the program; CNCjs shares the
// port, so the page shows the program in its visualiser and follows the
// job. The screenshot is taken while the job runs; then the job goes on to
// its end.
//
// node screenshot_cncjs.js CNCJS_URL SECRET PORT PROGRAM DEVTOOLS_PORT OUT.png
'use strict';
const fs = require('fs');
const http = require('http');
const io = require('socket.io-client');
const jwt = require('jsonwebtoken');
const WebSocket = require('ws');

const [url, secret, port, programm, devtools, aus] = process.argv.slice(2);
const gcode = fs.readFileSync(programm, 'utf8');
const token = jwt.sign({ id: '', name: 'ostrel' }, secret, { expiresIn: '1h' });
function fail(why) {
  console.error('screenshot_cncjs: ' + why);
  process.exit(1);
}
setTimeout(() => fail('not done within 240 s'), 240000).unref();
const pause = (ms) => new Promise((r) => setTimeout(r, ms));
async function warten(was, bedingung, sekunden = 60) {
  for (let i = 0; i < sekunden * 10; ++i) {
    if (await bedingung()) return;
    await pause(100);
  }
  fail('waited ' + sekunden + ' s for ' + was);
}

// One DevTools session with the first page.
function json(pfad) {
  return new Promise((fertig, fehler) => http.get('http://127.0.0.1:' + devtools + pfad, (r) => {
    let t = '';
    r.on('data', (d) => { t += d; });
    r.on('end', () => fertig(JSON.parse(t)));
  }).on('error', fehler));
}
async function seite() {
  const liste = await json('/json/list');
  const p = liste.find((x) => x.type === 'page');
  if (!p) fail('no page in Chromium');
  const ws = new WebSocket(p.webSocketDebuggerUrl);
  await new Promise((r, f) => { ws.on('open', r); ws.on('error', f); });
  let nr = 0;
  const offen = new Map();
  ws.on('message', (m) => {
    const a = JSON.parse(m);
    if (a.id && offen.has(a.id)) {
      offen.get(a.id)(a);
      offen.delete(a.id);
    }
  });
  const rufen = (method, params = {}) => new Promise((r) => {
    const id = ++nr;
    offen.set(id, r);
    ws.send(JSON.stringify({ id, method, params }));
  });
  // The value of a script in the page.
  const wert = async (ausdruck) => {
    const a = await rufen('Runtime.evaluate', { returnByValue: true, expression: ausdruck });
    return a.result && a.result.result ? a.result.result.value : undefined;
  };
  // A real mouse click (press and release) on the middle of the element
  // that the script `finden` (returning an element or null) finds.
  const klicken = async (was, finden) => {
    let mitte = null;
    await warten(was, async () => {
      mitte = await wert(`(() => { const e = (${finden})();
        if (!e || e.disabled) return null;
        e.scrollIntoView({ block: 'center' });
        const r = e.getBoundingClientRect();
        return r.width > 0 ? { x: r.left + r.width / 2, y: r.top + r.height / 2 } : null; })()`);
      return mitte;
    }, 30);
    for (const type of ['mousePressed', 'mouseReleased']) {
      await rufen('Input.dispatchMouseEvent', { type, x: mitte.x, y: mitte.y, button: 'left', clickCount: 1 });
    }
  };
  return { rufen, wert, klicken, zu: () => ws.close() };
}

const verbindung = `document.querySelector('[data-widget-id="connection"]')`;
const knopf = (text) => `() => [...${verbindung}.querySelectorAll('button')].find((b) => b.textContent.trim() === ${JSON.stringify(text)})`;

(async () => {
  const s = await seite();
  await s.rufen('Emulation.setDeviceMetricsOverride', { width: 1400, height: 900, deviceScaleFactor: 1, mobile: false });
  await s.rufen('Page.enable');
  await s.rufen('Page.navigate', { url: url + '/' });
  // The list opens on a press once the page has its ports; until it
  // shows, the press is repeated.
  const link = `() => [...document.querySelectorAll('.Select-option')].find((o) => o.textContent.includes(${JSON.stringify(port)}))`;
  await warten('the link in the port list', async () => {
    if (await s.wert(`!!(${link})()`)) return true;
    await s.klicken('the port list', `() => ${verbindung} && ${verbindung}.querySelector('.Select-control')`);
    await pause(500);
    return s.wert(`!!(${link})()`);
  }, 40);
  await s.klicken('the link in the port list', link);
  await s.klicken('the Open button', knopf('Open'));
  await warten('the page to connect', async () => (await s.wert(`!!(${knopf('Close')})()`)), 30);

  let zustand = {}, sender = {};
  const aktiv = () => (zustand.status || {}).activeState || '';
  const socket = io.connect(url, { query: 'token=' + token, transports: ['websocket'], reconnection: false });
  socket.on('connect_error', (e) => fail('cannot connect: ' + e));
  socket.on('controller:state', (typ, z) => { zustand = z; });
  socket.on('sender:status', (z) => { sender = z; });
  const befehl = (...a) => socket.emit('command', port, ...a);
  await new Promise((r) => socket.on('startup', r));
  await new Promise((r) => socket.emit('open', port, { controllerType: 'Grbl', baudrate: 115200 }, (err) => {
    if (err) fail('open ' + port + ': ' + err);
    r();
  }));
  await warten('the first status', () => aktiv() !== '');
  befehl('homing');
  await warten('homing to end', () => aktiv() === 'Idle', 120);
  befehl('gcode', 'G10 L20 P1 X0 Y0 Z0');
  await new Promise((r) => socket.emit('command', port, 'gcode:load', 'gcode_teil.ngc', gcode, {}, () => r()));
  befehl('gcode:start');
  // The machine answers a line when it is planned, long before it is
  // done: where the job is shows in the position. The picture is taken
  // while the tool cuts the outline's first side (X 20 to 120 at Z 10).
  const mpos = () => (zustand.status || {}).mpos || {};
  await warten('the outline to be cut', () => Number(mpos().z) <= 10.001 && Number(mpos().x) >= 75, 120);
  const sicht = (name) => `() => document.querySelector('[data-widget-id="visualizer"] [aria-label="${name}"]')`;
  await s.klicken('the whole path in view', sicht('Zoom to fit'));
  for (let i = 0; i < 3; ++i) await s.klicken('a margin around the path', sicht('Zoom out'));
  await pause(300);
  if (aktiv() !== 'Run') fail('the job is not running (' + aktiv() + ')');
  const bild = await s.rufen('Page.captureScreenshot', { format: 'png' });
  if (!bild.result || !bild.result.data) fail('no screenshot: ' + JSON.stringify(bild));
  fs.writeFileSync(aus, Buffer.from(bild.result.data, 'base64'));
  s.zu();
  await warten('the program to be answered', () => sender.total > 0 && sender.received >= sender.total, 180);
  socket.emit('close', port, () => process.exit(0));
  setTimeout(() => process.exit(0), 2000);
})().catch((e) => fail(String(e)));
