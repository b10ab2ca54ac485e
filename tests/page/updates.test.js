import { test, before, after } from './harness.mjs';
import assert from 'node:assert/strict';
import { setup, openPage, calls } from './harness.mjs';

let env;
before(async () => { env = await setup(); });
after(async () => { await env.close(); });

const DAY = 86400000;
const T = Date.UTC(2026, 5, 1, 12);  // the page's fixed "now"
const BASE = { 'quorvale.welcomed': '1', 'quorvale.lang': 'en', 'quorvale.reading': 'default' };
const ON = { update_configuration: { enabled: true } };

// Polls a page condition, up to the harness's ceiling.
async function until(page, fn, arg) {
  await page.waitForFunction(fn, arg, { polling: 50 });
}

// Opens the main window with the clock fixed at T and "quorvale.updateCheckedAt"
// set (or removed when null) before the page starts.
async function openAt(checkedAt, answers = {}, extra = {}) {
  const opened = await openPage(env, { role: 'main', storage: { ...BASE, ...extra }, answers: { ...ON, ...answers } });
  const { page } = opened;
  await page.clock.setFixedTime(T);
  await page.evaluate((value) => {
    if (value === null) localStorage.removeItem('quorvale.updateCheckedAt');
    else localStorage.setItem('quorvale.updateCheckedAt', value);
  }, checkedAt);
  await page.reload();
  await until(page, () => window.__standIn.calls.some((c) => c.command === 'update_configuration'));
  return opened;
}

// Makes `command` answer only when the test releases it: returns release(answer | {error}).
async function hold(page, command) {
  await page.evaluate((command) => {
    const original = window.__BRIDGE__.core.invoke;
    window.__held = window.__held || {};
    window.__BRIDGE__.core.invoke = (name, args) => {
      if (name !== command) return original(name, args);
      window.__standIn.calls.push({ command: name, args: {} });
      return new Promise((resolve, reject) => { window.__held[command] = { resolve, reject }; });
    };
  }, command);
  return async (answer) => {
    await until(page, (command) => !!window.__held?.[command], command);
    await page.evaluate(([command, answer]) => {
      const held = window.__held[command];
      delete window.__held[command];
      if (answer && answer.error) held.reject(new Error(answer.error)); else held.resolve(answer);
    }, [command, answer]);
  };
}

const dialog = (page) => page.evaluate(() => {
  const shown = (id) => { const el = document.getElementById(id); return !el.hidden && el.offsetParent !== null; };
  const modal = document.getElementById('updateModal');
  return {
    open: modal.classList.contains('on') && modal.getAttribute('aria-hidden') === 'false',
    title: document.getElementById('updateDialogTitle').textContent,
    detail: document.getElementById('updateDialogDetail').textContent,
    buttons: ['btnLaterUpdate', 'btnRetryUpdate', 'btnInstallUpdate'].filter(shown)
      .map((id) => `${document.getElementById(id).textContent}${document.getElementById(id).disabled ? ' (disabled)' : ''}`),
    closeDisabled: document.getElementById('btnUpdateX').disabled,
    status: document.getElementById('updateStatus').textContent,
    error: modal.classList.contains('update-error'),
  };
});

const checks = async (page) => (await calls(page, 'check_update')).length;

test('outside the main window, or when updates are off, nothing is asked and the block stays hidden', async () => {
  const cases = [
    { name: 'plain browser', options: { role: 'browser' }, asked: false },
    { name: 'floating reader', options: { role: 'float', aux: { document: { id: 'd1', name: 'a.md', text: '# A' } } }, asked: false },
    { name: 'export window', options: { role: 'pdf', aux: { document: { id: 'd1', name: 'a.md', text: '# A' } } }, asked: false },
    { name: 'disabled', options: { role: 'main', answers: { update_configuration: { enabled: false } } }, asked: true },
    { name: 'enabled not exactly true', options: { role: 'main', answers: { update_configuration: { enabled: 'yes' } } }, asked: true },
    { name: 'configuration error', options: { role: 'main', answers: { update_configuration: { error: 'Updates are available in the main window only' } } }, asked: true },
  ];
  for (const c of cases) {
    const { page, errors, context } = await openPage(env, { ...c.options, storage: BASE });
    if (c.asked) await until(page, () => window.__standIn.calls.some((x) => x.command === 'update_configuration'));
    // The check would follow the configuration within the same task chain.
    await page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
    const commands = c.options.role === 'browser' ? [] : (await calls(page)).map((x) => x.command);
    assert.equal(commands.includes('update_configuration'), c.asked, c.name);
    assert.equal(commands.includes('check_update'), false, c.name);
    assert.equal(await page.evaluate(() => document.getElementById('updateSection').hidden), true, c.name);
    // Unbound: the check button does nothing even when forced.
    await page.evaluate(() => document.getElementById('btnCheckUpdate').click());
    assert.equal(await page.evaluate(() => document.getElementById('updateModal').classList.contains('on')), false, c.name);
    assert.deepEqual(errors, [], c.name);
    await context.close();
  }
});

test('the automatic check runs once a day by the stored check time', async () => {
  const cases = [
    { name: 'never checked', stored: null, runs: true },
    { name: 'unreadable time', stored: 'soon', runs: true },
    { name: '1 ms short of a day ago', stored: String(T - DAY + 1), runs: false },
    { name: 'exactly a day ago', stored: String(T - DAY), runs: true },
    { name: 'just now', stored: String(T), runs: false },
    { name: 'in the future (clock set back)', stored: String(T + 5000), runs: true },
  ];
  for (const c of cases) {
    const { page, context } = await openAt(c.stored, { check_update: { available: false, version: null } });
    assert.equal(await page.evaluate(() => document.getElementById('updateSection').hidden), false, c.name);
    if (c.runs) {
      await until(page, () => document.getElementById('updateStatus').textContent !== '');
      assert.equal(await checks(page), 1, c.name);
      assert.equal(await page.evaluate(() => localStorage.getItem('quorvale.updateCheckedAt')), String(T), c.name);
      // Nothing newer: only the status line tells, the dialog stays shut.
      assert.equal((await dialog(page)).status, "You're up to date", c.name);
      assert.equal((await dialog(page)).open, false, c.name);
    } else {
      await page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
      assert.equal(await checks(page), 0, c.name);
      assert.equal(await page.evaluate(() => localStorage.getItem('quorvale.updateCheckedAt')), c.stored, c.name);
    }
    await context.close();
  }
});

test('a failed automatic check counts for the day and shows only in the status line', async () => {
  const { page, context } = await openAt(null, { check_update: { error: 'Update check failed' } });
  await until(page, () => document.getElementById('updateStatus').textContent !== '');
  const state = await dialog(page);
  assert.equal(state.open, false);
  assert.equal(state.status, "Couldn't check or install the update");
  assert.equal(await page.evaluate(() => document.getElementById('updateStatus').classList.contains('update-error')), true);
  assert.equal(await page.evaluate(() => localStorage.getItem('quorvale.updateCheckedAt')), String(T));
  await context.close();
});

test('an automatic check that finds a release offers it; Later closes and gives the focus back', async () => {
  const { page, context, errors } = await openAt(null, { check_update: { available: true, version: '1.3.0' } });
  await until(page, () => document.getElementById('updateModal').classList.contains('on'));
  assert.deepEqual(await dialog(page), {
    open: true,
    title: 'Version 1.3.0 is available',
    detail: 'The update downloads after you confirm. Quorvale will close during installation.',
    buttons: ['Later', 'Update'],
    closeDisabled: false,
    status: 'Version 1.3.0 is available',
    error: false,
  });
  assert.equal(await page.evaluate(() => document.activeElement.id), 'btnLaterUpdate');
  // Tab cycles inside the dialog: Later -> Update -> close -> Later.
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'btnInstallUpdate');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'btnUpdateX');
  await page.keyboard.press('Shift+Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'btnInstallUpdate');
  await page.click('#btnLaterUpdate');
  assert.equal((await dialog(page)).open, false);
  assert.equal(await page.evaluate(() => document.getElementById('updateModal').getAttribute('aria-hidden')), 'true');
  assert.equal(await page.evaluate(() => document.activeElement === document.body), true, 'the body had the focus before');
  assert.deepEqual(errors, []);
  await context.close();
});

test('a manual check opens the dialog, runs even right after the automatic one, and draws each state', async () => {
  const { page, context } = await openAt(String(T), { check_update: { available: false, version: null } });
  await page.click('#btnSettings');
  await page.click('#settingsModal input[name="settingsTab"][value="about"]', { force: true });
  const release = await hold(page, 'check_update');
  await page.click('#btnCheckUpdate');
  assert.deepEqual(await dialog(page), {
    open: true, title: 'Checking…', detail: 'Looking for available updates.', buttons: ['Close'],
    closeDisabled: false, status: 'Checking…', error: false,
  });
  assert.equal(await page.evaluate(() => document.getElementById('btnCheckUpdate').getAttribute('aria-busy')), 'true');
  assert.equal(await page.evaluate(() => document.getElementById('btnCheckUpdate').disabled), true);
  await release({ error: 'Update check failed' });
  await until(page, () => document.getElementById('updateStatus').textContent !== 'Checking…');
  assert.deepEqual(await dialog(page), {
    open: true, title: "Couldn't check or install the update", detail: 'Try again later, or close this dialog to keep reading.',
    buttons: ['Close', 'Try again'], closeDisabled: false, status: "Couldn't check or install the update", error: true,
  });
  // Retry checks again and finds nothing newer.
  await page.click('#btnRetryUpdate');
  await release({ available: false, version: null });
  await until(page, () => document.getElementById('updateDialogTitle').textContent === "You're up to date");
  assert.deepEqual((await dialog(page)).buttons, ['Close']);
  assert.equal((await dialog(page)).detail, 'You are running the latest version of Quorvale.');
  assert.equal(await checks(page), 2);
  // Escape closes the update dialog before anything else.
  await page.keyboard.press('Escape');
  assert.equal((await dialog(page)).open, false);
  assert.equal(await page.evaluate(() => document.getElementById('settingsModal').classList.contains('on')), true);
  await context.close();
});

test('closing the dialog while a manual check runs keeps it closed; the status line still tells', async () => {
  const { page, context } = await openAt(String(T));
  await page.click('#btnSettings');
  await page.click('#settingsModal input[name="settingsTab"][value="about"]', { force: true });
  const release = await hold(page, 'check_update');
  await page.click('#btnCheckUpdate');
  await page.click('#btnUpdateX');
  assert.equal((await dialog(page)).open, false);
  await release({ available: true, version: '2.0.0-rc.1' });
  await until(page, () => document.getElementById('updateStatus').textContent.includes('2.0.0-rc.1'));
  assert.equal((await dialog(page)).open, false);
  await context.close();
});

test('installing locks the dialog; a failed install keeps the offer and tries again', async () => {
  const { page, context } = await openAt(null, { check_update: { available: true, version: '1.3.0' } });
  await until(page, () => document.getElementById('updateModal').classList.contains('on'));
  const release = await hold(page, 'install_update');
  await page.click('#btnInstallUpdate');
  assert.deepEqual(await dialog(page), {
    open: true, title: 'Updating…', detail: 'Downloading and installing the update. Please wait.',
    buttons: ['Close (disabled)', 'Updating… (disabled)'], closeDisabled: true, status: 'Updating…', error: false,
  });
  // The focused install button became disabled: the focus went to the dialog.
  assert.equal(await page.evaluate(() => document.activeElement.id), 'updateModal');
  // Nothing closes it now: Escape, the buttons (forced), the backdrop.
  await page.keyboard.press('Escape');
  await page.evaluate(() => { document.getElementById('btnUpdateX').click(); document.getElementById('btnLaterUpdate').click(); });
  await page.mouse.click(5, 5);
  assert.equal((await dialog(page)).open, true);
  await release({ error: 'Update installation failed' });
  await until(page, () => document.getElementById('updateDialogTitle').textContent !== 'Updating…');
  assert.deepEqual(await dialog(page), {
    open: true, title: "Couldn't check or install the update", detail: 'Try again later, or close this dialog to keep reading.',
    buttons: ['Later', 'Update'], closeDisabled: false, status: "Couldn't check or install the update", error: true,
  });
  assert.deepEqual((await calls(page)).map((c) => c.command).filter((c) => c.startsWith('plugin:process')), []);
  // Pressing install again asks again; an answer leads to the restart.
  await page.click('#btnInstallUpdate');
  await release(null);
  await until(page, () => window.__standIn.calls.some((c) => c.command === 'plugin:process|restart'));
  assert.equal((await calls(page, 'install_update')).length, 2);
  // The backdrop closes once nothing is installing.
  await until(page, () => !document.getElementById('updateModal').getAttribute('aria-busy').includes('true'));
  await page.mouse.click(5, 5);
  assert.equal((await dialog(page)).open, false);
  await context.close();
});

test('a language change redraws the open dialog', async () => {
  const { page, context } = await openAt(null, { check_update: { available: true, version: '1.3.0' } });
  await until(page, () => document.getElementById('updateModal').classList.contains('on'));
  // The settings' language choice, reached under the open dialog.
  await page.evaluate(() => document.querySelector('#settingsModal input[name="langPref"][value="de"]').click());
  const state = await dialog(page);
  assert.equal(state.title, 'Version 1.3.0 verfügbar');
  assert.deepEqual(state.buttons.slice(-2), ['Später', 'Aktualisieren']);
  assert.equal(await page.textContent('#btnCheckUpdate'), 'Nach Updates suchen');
  await context.close();
});
