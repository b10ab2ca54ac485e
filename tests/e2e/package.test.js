// The Debian package as shipped: built from the build folder, then judged by
// lintian and desktop-file-validate, and its copyright file held against the
// files the page bundles.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = fileURLToPath(new URL('../..', import.meta.url));
const BUILD = join(ROOT, 'build');

function buildPackage() {
  execFileSync('cmake', ['--build', BUILD, '--target', 'package'], { stdio: ['ignore', 'ignore', 'pipe'] });
  const version = JSON.parse(readFileSync(join(ROOT, 'package.json'), 'utf8')).version;
  const arch = execFileSync('dpkg', ['--print-architecture'], { encoding: 'utf8' }).trim();
  return join(BUILD, `quorvale_${version}_${arch}.deb`);
}

const deb = buildPackage();
const unpacked = mkdtempSync(join(tmpdir(), 'quorvale-package-'));
execFileSync('dpkg-deb', ['-x', deb, unpacked]);
process.on('exit', () => rmSync(unpacked, { recursive: true, force: true }));

test('lintian finds no error and no warning in the package', () => {
  const args = [...(process.getuid() === 0 ? ['--allow-root'] : []), deb];
  const run = spawnSync('lintian', args, { encoding: 'utf8' });
  const complaints = `${run.stdout}${run.stderr}`.split('\n').filter((line) => /^[EW]: /.test(line));
  assert.deepEqual(complaints, []);
  assert.ok(run.status === 0 || run.status === 1, `lintian ran: ${run.stderr}`);
});

test('the desktop entry passes desktop-file-validate and names the window class', () => {
  const entry = join(unpacked, 'usr/share/applications/app.quorvale.reader.desktop');
  const run = spawnSync('desktop-file-validate', [entry], { encoding: 'utf8' });
  assert.equal(`${run.stdout}${run.stderr}`, '');
  assert.equal(run.status, 0);
  // The class the toolkit gives every window of the program (xprop WM_CLASS: "quorvale", "Quorvale").
  assert.match(readFileSync(entry, 'utf8'), /^StartupWMClass=quorvale$/m);
});

// Files patterns of the DEP-5 format: "*" and "?" match across "/".
function patternToRegExp(pattern) {
  const escaped = pattern.replace(/[.+^${}()|[\]\\]/g, '\\$&').replace(/\*/g, '.*').replace(/\?/g, '.');
  return new RegExp(`^${escaped}$`);
}

test('the copyright file names a licence for every file the page bundles', () => {
  const copyright = readFileSync(join(unpacked, 'usr/share/doc/quorvale/copyright'), 'utf8');
  const paragraphs = copyright.split(/\n\n/).map((p) => p.replace(/\n /g, ' '));
  const listed = [];
  for (const paragraph of paragraphs) {
    const files = /^Files: (.*)$/m.exec(paragraph);
    const license = /^License: (.*)$/m.exec(paragraph);
    if (!files || files[1] === '*') continue;
    assert.ok(license, `a licence for ${files[1]}`);
    listed.push(...files[1].split(/\s+/).map(patternToRegExp));
  }
  const walk = (dir) => readdirSync(dir, { withFileTypes: true })
    .flatMap((e) => (e.isDirectory() ? walk(join(dir, e.name)) : [relative(ROOT, join(dir, e.name))]));
  const bundled = walk(join(ROOT, 'page/vendor')).filter((path) => !path.endsWith('/README.md'));
  assert.ok(bundled.length > 20);
  assert.deepEqual(bundled.filter((path) => !listed.some((pattern) => pattern.test(path))), []);
  // Every licence named has its text.
  const named = new Set(paragraphs.flatMap((p) => (/^Files: /m.test(p) ? /^License: (.*)$/m.exec(p)[1].split(/,? and | or /) : [])));
  const texts = new Set(paragraphs.filter((p) => !/^Files: /m.test(p)).map((p) => /^License: (\S+)/m.exec(p)?.[1]));
  assert.deepEqual([...named].filter((name) => !texts.has(name)), []);
});
