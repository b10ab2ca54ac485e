// The update check and install over real HTTPS against servers on 127.0.0.1:
// a certificate authority and keys made here with openssl and minisign, the
// shipped HTTPS client, verifier and installer hand-off (to a stand-in
// opener registered as the desktop's application for Debian packages).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { createServer as createHttpsServer } from 'node:https';
import { createServer as createHttpServer } from 'node:http';
import { mkdtempSync, mkdirSync, readFileSync, writeFileSync, readdirSync, statSync, existsSync, chmodSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Key } from 'selenium-webdriver';
import { startProgram, inPage, waitFor as waitUntil } from './driver.mjs';

const PROBE = fileURLToPath(new URL('../../build/tests/e2e/fixture/update_probe', import.meta.url));
const DIALOG_PROGRAM = fileURLToPath(new URL('../../build/tests/e2e/fixture/update_dialog_program', import.meta.url));
const root = mkdtempSync(join(tmpdir(), 'quorvale-updates-'));
const file = (name) => join(root, name);
const run = (cmd, args) => execFileSync(cmd, args, { cwd: root, stdio: ['ignore', 'ignore', 'pipe'] });

const PACKAGE = Buffer.concat([Buffer.from('!<arch>\ndebian-binary   0           0     0     100644  4         `\n2.0\n'),
  Buffer.alloc(64 * 1024, 7)]);
const state = { requests: [], dialog: 'drip', cut: [] };
let https;
let selfSigned;
let plain;
let pubkey;
let signature;
let base;

function makeCertificates() {
  run('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', 'ca.key', '-out', 'ca.pem', '-days', '2',
    '-subj', '/CN=Quorvale test CA']);
  run('openssl', ['req', '-newkey', 'rsa:2048', '-nodes', '-keyout', 'server.key', '-out', 'server.csr',
    '-subj', '/CN=127.0.0.1']);
  writeFileSync(file('san.ext'), 'subjectAltName=IP:127.0.0.1\n');
  run('openssl', ['x509', '-req', '-in', 'server.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial',
    '-out', 'server.pem', '-days', '2', '-extfile', 'san.ext']);
  run('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', 'self.key', '-out', 'self.pem',
    '-days', '2', '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1']);
}

function sign(bytes, trusted) {
  writeFileSync(file('pkg.bin'), bytes);
  run('minisign', ['-S', '-s', 'key.sec', '-m', 'pkg.bin', '-x', 'pkg.minisig', '-t', trusted]);
  return readFileSync(file('pkg.minisig')).toString('base64');
}

// The stand-in for the system's software installer: records what it was given.
function registerOpener() {
  const data = file('xdg-data');
  const config = file('xdg-config');
  mkdirSync(join(data, 'applications'), { recursive: true });
  mkdirSync(config, { recursive: true });
  const script = file('installer.sh');
  writeFileSync(script, `#!/bin/sh\ncp "$1" "${file('opened.deb')}.part" && mv "${file('opened.deb')}.part" "${file('opened.deb')}"\necho "$1" > "${file('opened-path')}"\n`);
  chmodSync(script, 0o755);
  writeFileSync(join(data, 'applications', 'stand-in-installer.desktop'),
    `[Desktop Entry]\nType=Application\nName=Stand-in installer\nExec=${script} %f\nMimeType=application/vnd.debian.binary-package;\nNoDisplay=true\n`);
  writeFileSync(join(config, 'mimeapps.list'),
    '[Default Applications]\napplication/vnd.debian.binary-package=stand-in-installer.desktop\n');
  return { XDG_DATA_HOME: data, XDG_CONFIG_HOME: config, XDG_DATA_DIRS: '/usr/share' };
}

function manifest(url, sig = signature, version = 'v1.3.0') {
  return JSON.stringify({ version, notes: 'n', pub_date: '2026-06-01T12:00:00Z',
    platforms: { 'linux-x86_64-deb': { url, signature: sig }, 'linux-aarch64-deb': { url, signature: sig } } });
}

// Declares `length` bytes and sends one every 200 ms: faster than the stall
// limit, slower than any real link. Notes the paths whose client hung up.
function drip(req, res, length, first = '') {
  res.writeHead(200, { 'content-length': String(length) });
  res.write(first);
  let sent = first.length;
  const timer = setInterval(() => { if (sent < length) { res.write(' '); sent += 1; } }, 200);
  res.on('close', () => {
    clearInterval(timer);
    if (sent < length) state.cut.push(req.url);
  });
}

function handler(req, res) {
  state.requests.push({ url: req.url, accept: req.headers.accept, agent: req.headers['user-agent'] });
  const route = {
    '/updates/latest.json': () => res.end(manifest(`${base}/pkg.deb`)),
    '/pkg.deb': () => res.end(PACKAGE),
    '/tampered/latest.json': () => res.end(manifest(`${base}/tampered.deb`)),
    '/tampered.deb': () => { const b = Buffer.from(PACKAGE); b[b.length - 1] ^= 1; res.end(b); },
    '/other-version/latest.json': () => res.end(manifest(`${base}/pkg.deb`, signature, '1.4.0')),
    '/windows/latest.json': () => res.end(manifest(`${base}/setup.exe`, state.exeSignature)),
    '/setup.exe': () => res.end(state.exe),
    '/big-package/latest.json': () => res.end(manifest(`${base}/big.deb`)),
    '/big.deb': () => { res.writeHead(200, { 'content-length': String(600 * 1024 * 1024) }); res.write(PACKAGE); },
    '/no-length-huge/latest.json': () => {
      // An endless manifest without a declared length: sent until the client hangs up (at most 100 MiB).
      res.writeHead(200, { 'content-type': 'application/json' });
      let sent = 0;
      const chunk = Buffer.alloc(256 * 1024, 0x20);
      const more = () => {
        while (sent < 100 * 1024 * 1024 && !res.destroyed) {
          sent += chunk.length;
          if (!res.write(chunk)) { res.once('drain', more); return; }
        }
        res.end();
      };
      res.write('{"notes":"');
      more();
    },
    '/stall/latest.json': () => { res.writeHead(200, { 'content-type': 'application/json' }); res.write('{"ver'); },
    '/redirect-http/latest.json': () => { res.writeHead(302, { location: `http://127.0.0.1:${plain.address().port}/updates/latest.json` }); res.end(); },
    '/redirect-https/latest.json': () => { res.writeHead(301, { location: `${base}/updates/latest.json` }); res.end(); },
    '/dialog/latest.json': () => (state.dialog === 'drip' ? drip(req, res, 5000, '{')
      : res.end(manifest(`${base}/drip.deb`))),
    '/drip.deb': () => drip(req, res, 2000),
    '/none/latest.json': () => { res.writeHead(204); res.end(); },
    '/missing/latest.json': () => { res.writeHead(404); res.end('not here'); },
    '/broken/latest.json': () => res.end('{"version": "1.3.0", "platforms": '),
  }[req.url];
  if (route) route(); else { res.writeHead(404); res.end(); }
}

const listen = (server) => new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));

before(async () => {
  makeCertificates();
  run('minisign', ['-G', '-W', '-f', '-p', 'key.pub', '-s', 'key.sec']);
  pubkey = readFileSync(file('key.pub')).toString('base64');
  signature = sign(PACKAGE, 'timestamp:1\tversion:1.3.0');
  state.exe = Buffer.concat([Buffer.from('MZ'), Buffer.alloc(1024, 1)]);
  state.exeSignature = sign(state.exe, 'version:1.3.0');
  https = createHttpsServer({ key: readFileSync(file('server.key')), cert: readFileSync(file('server.pem')) }, handler);
  selfSigned = createHttpsServer({ key: readFileSync(file('self.key')), cert: readFileSync(file('self.pem')) }, handler);
  plain = createHttpServer(handler);
  await Promise.all([listen(https), listen(selfSigned), listen(plain)]);
  base = `https://127.0.0.1:${https.address().port}`;
});

after(async () => {
  for (const server of [https, selfSigned, plain]) { server.closeAllConnections?.(); server.close(); }
});

const env = { ...process.env, ...registerOpener() };

// Runs the probe to its end: { code, out, temp }.
function probe(endpoint, { stall = '60' } = {}) {
  const temp = mkdtempSync(join(root, 'temp-'));
  const child = spawn(PROBE, ['--endpoint', endpoint, '--pubkey', pubkey, '--ca', file('ca.pem'), '--temp', temp,
    '--stall', stall], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  let err = '';
  child.stdout.on('data', (d) => { out += d; });
  child.stderr.on('data', (d) => { err += d; });
  return new Promise((resolve) => child.on('close', (code) => resolve({ code, out: out.trim(), err, temp })));
}

test('check, then install: the verified package goes to the desktop opener and the program exits 0', async () => {
  state.requests = [];
  const result = await probe(`${base}/updates/latest.json`);
  assert.equal(result.code, 0, result.out + result.err);
  assert.equal(result.out, 'check ok {"available":true,"version":"1.3.0"}');
  await waitUntil(() => existsSync(file('opened-path')), 0, 'the stand-in opener');
  const opened = readFileSync(file('opened-path'), 'utf8').trim();
  assert.deepEqual(readFileSync(file('opened.deb')), PACKAGE);
  // One file in the temporary folder: the package, with a name nobody could guess, for this user only.
  const written = readdirSync(result.temp);
  assert.equal(written.length, 1);
  assert.equal(join(result.temp, written[0]), opened);
  assert.match(written[0], /^Quorvale-1\.3\.0-installer-[A-Za-z0-9]{6}\.deb$/);
  assert.equal(statSync(opened).mode & 0o777, 0o600);
  assert.deepEqual(state.requests.map((r) => [r.url, r.accept]),
    [['/updates/latest.json', 'application/json'], ['/pkg.deb', 'application/octet-stream']]);
  assert.deepEqual(state.requests.map((r) => r.agent), ['quorvale-updater/1.2.2', 'quorvale-updater/1.2.2']);
});

test('a package that fails verification or is no Debian package is never written or opened', async () => {
  const cases = [
    ['tampered package', '/tampered/latest.json', '1.3.0'],
    ['signed for another version', '/other-version/latest.json', '1.4.0'],
    ['a Windows installer, signed', '/windows/latest.json', '1.3.0'],
    ['package past its bound', '/big-package/latest.json', '1.3.0'],
  ];
  rmSync(file('opened-path'), { force: true });
  for (const [name, path, version] of cases) {
    const result = await probe(base + path);
    assert.equal(result.out, `check ok {"available":true,"version":"${version}"}\ninstall error Update installation failed`, name);
    assert.equal(result.code, 3, `${name}: the update is kept for another try`);
    assert.deepEqual(readdirSync(result.temp), [], name);
  }
  // The opener is started only after a package was written, so none ran.
  assert.equal(existsSync(file('opened-path')), false);
});

test('the check refuses what is not https, not trusted, broken or endless', async () => {
  const plainUrl = `http://127.0.0.1:${plain.address().port}/updates/latest.json`;
  const cases = [
    ['plain http', plainUrl, 2, 'check error Update check failed'],
    ['redirect to http', `${base}/redirect-http/latest.json`, 2, 'check error Update check failed'],
    ['self-signed certificate', `https://127.0.0.1:${selfSigned.address().port}/updates/latest.json`, 2, 'check error Update check failed'],
    ['404', `${base}/missing/latest.json`, 2, 'check error Update check failed'],
    ['malformed JSON', `${base}/broken/latest.json`, 2, 'check error Update check failed'],
    ['a manifest of 100 MiB', `${base}/no-length-huge/latest.json`, 2, 'check error Update check failed'],
    ['204', `${base}/none/latest.json`, 4, 'check ok {"available":false,"version":null}'],
  ];
  for (const [name, url, code, out] of cases) {
    state.requests = [];
    const result = await probe(url);
    assert.equal(result.out, out, name);
    assert.equal(result.code, code, name);
    if (name === 'plain http') assert.deepEqual(state.requests, [], 'nothing is sent over plain http');
    if (name === 'redirect to http') assert.deepEqual(state.requests.map((r) => r.url), ['/redirect-http/latest.json']);
  }
  // An https redirect is followed.
  const followed = await probe(`${base}/redirect-https/latest.json`);
  assert.match(followed.out, /^check ok \{"available":true,"version":"1.3.0"\}/);
});

test('a server that stalls is cut off with the failure text', async () => {
  // The probe's stall limit is 2 s here (the program's own is 60 s).
  const result = await probe(`${base}/stall/latest.json`, { stall: '2' });
  assert.equal(result.out, 'check error Update check failed');
  assert.equal(result.code, 2);
  assert.match(result.err, /timeout|too slow|Operation/i);
});

test('a dripping server cannot hold the dialog: the check and the install end at their deadline', async () => {
  // The test build's deadline is 5 s (the program's is a minute), long enough for a good manifest on a
  // starved machine; the drips would last 17 and 7 minutes.
  const program = await startProgram({
    binary: DIALOG_PROGRAM,
    env: { UPDATE_ENDPOINT: `${base}/dialog/latest.json`, UPDATE_PUBKEY: pubkey, UPDATE_CA: file('ca.pem'), UPDATE_DEADLINE_MS: '5000' },
  });
  const { driver } = program;
  const dialog = () => inPage(driver, () => {
    const $ = (id) => document.getElementById(id);
    const shown = (id) => !$(id).hidden && !$(id).disabled;
    return { failed: $('updateModal').classList.contains('update-error'), open: $('updateModal').getAttribute('aria-hidden') === 'false',
      busy: $('updateModal').getAttribute('aria-busy') === 'true', retry: shown('btnRetryUpdate'), install: shown('btnInstallUpdate') };
  });
  const failedAndFree = async () => {
    const now = await dialog();
    return now.failed && !now.busy && now;
  };
  const closeWithEscape = async () => {
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await waitUntil(async () => !(await dialog()).open, 0, 'the dialog to close');
  };
  try {
    await waitUntil(() => inPage(driver, () => !document.getElementById('updateSection').hidden), 0, 'updates to be enabled');
    state.dialog = 'drip';
    state.cut = [];
    await inPage(driver, () => document.getElementById('btnCheckUpdate').click());
    assert.equal((await waitUntil(failedAndFree, 0, 'the check to give up')).retry, true);
    assert.deepEqual(state.cut, ['/dialog/latest.json']);
    await closeWithEscape();

    state.dialog = 'offer';
    await inPage(driver, () => document.getElementById('btnCheckUpdate').click());
    await waitUntil(async () => (await dialog()).install, 0, 'the offer');
    await inPage(driver, () => document.getElementById('btnInstallUpdate').click());
    assert.equal((await waitUntil(failedAndFree, 0, 'the install to give up')).install, true, 'the update stays offered');
    assert.deepEqual(state.cut, ['/dialog/latest.json', '/drip.deb']);
    await closeWithEscape();
  } finally {
    await program.quit();
  }
});
