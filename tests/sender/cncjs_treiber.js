// Drives a running CNCjs through its socket.io API, as its web page does:
// opens the port as a Grbl controller, homes, zeroes G54, loads a program,
// starts it, holds and resumes it mid-way and waits for its end. Prints the
// last status ({"mpos":..,"wpos":..}) as one JSON line on success.
//
// node cncjs_treiber.js URL SECRET PORT PROGRAM
// Every wait is bounded; any failure ends with status 1 and says why.
'use strict';
const fs = require('fs');
const io = require('socket.io-client');
const jwt = require('jsonwebtoken');

const [url, secret, port, programm] = process.argv.slice(2);
const gcode = fs.readFileSync(programm, 'utf8');
const token = jwt.sign({ id: '', name: 'ostrel-test' }, secret, { expiresIn: '1h' });

function fail(why) {
  console.error('cncjs_treiber: ' + why);
  process.exit(1);
}
setTimeout(() => fail('no end within 240 s; last state ' + JSON.stringify(zustand)), 240000).unref();

let zustand = {};    // the controller's state as CNCjs parsed it
let sender = {};     // sender:status
let workflow = '';
const warter = [];
function pruefen() {
  for (let i = warter.length - 1; i >= 0; --i) {
    if (warter[i].bedingung()) {
      const w = warter.splice(i, 1)[0];
      clearTimeout(w.uhr);
      w.fertig();
    }
  }
}
function warten(was, bedingung, sekunden = 60) {
  return new Promise((fertig) => {
    if (bedingung()) return fertig();
    const w = { bedingung, fertig };
    w.uhr = setTimeout(() => fail('waited ' + sekunden + ' s for ' + was + '; state ' +
      JSON.stringify(zustand.status) + ', workflow ' + workflow + ', sender ' + JSON.stringify(sender)), sekunden * 1000);
    warter.push(w);
  });
}
const aktiv = () => (zustand.status || {}).activeState || '';

const socket = io.connect(url, { query: 'token=' + token, transports: ['websocket'], reconnection: false });
socket.on('connect_error', (e) => fail('cannot connect: ' + e));
socket.on('error', (e) => fail('socket: ' + e));
socket.on('controller:state', (typ, s) => { zustand = s; pruefen(); });
socket.on('sender:status', (s) => { sender = s; pruefen(); });
socket.on('workflow:state', (w) => { workflow = w; pruefen(); });
socket.on('serialport:read', (z) => { if (/^(error|ALARM)/.test(z) && !/^ALARM:.*unlock|^ALARM:1/.test(z)) console.error('grbl: ' + z); });

const befehl = (...a) => socket.emit('command', port, ...a);

socket.on('startup', async () => {
  await new Promise((fertig) => socket.emit('open', port, { controllerType: 'Grbl', baudrate: 115200 }, (err) => {
    if (err) fail('open ' + port + ': ' + err);
    fertig();
  }));
  await warten('the first status', () => aktiv() !== '');
  befehl('homing');
  await warten('homing to begin', () => aktiv() === 'Home' || aktiv() === 'Idle');
  await warten('homing to end', () => aktiv() === 'Idle', 120);
  // The zero button of the work-coordinates widget.
  befehl('gcode', 'G10 L20 P1 X0 Y0 Z0');
  await new Promise((fertig) => socket.emit('command', port, 'gcode:load', 'teil.ngc', gcode, {}, (err) => {
    if (err) fail('gcode:load: ' + err);
    fertig();
  }));
  befehl('gcode:start');
  await warten('a third of the program sent', () => sender.total > 0 && sender.sent >= sender.total / 3);
  befehl('gcode:pause');
  await warten('the hold', () => workflow === 'paused' && aktiv() === 'Hold');
  console.error('cncjs_treiber: held at ' + JSON.stringify(zustand.status));
  befehl('gcode:resume');
  await warten('the program to be answered', () => sender.total > 0 && sender.received >= sender.total, 180);
  await warten('the machine at rest', () => aktiv() === 'Idle' && workflow === 'idle', 60);
  const s = zustand.status;
  console.log(JSON.stringify({ mpos: s.mpos, wpos: s.wpos, received: sender.received, total: sender.total }));
  socket.emit('close', port, () => process.exit(0));
  setTimeout(() => process.exit(0), 2000);
});
