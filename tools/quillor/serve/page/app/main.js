// The page of quillor serve: Printers, One printer and Test print here;
// Fleet and What went wrong in their own modules.
import {call, takeToken} from './api.js';
import {runBusy} from './busy.js';
import {kSettings, checkValue, parseSettingsFile, changedSettings, settingsText} from './settings.js';
import {setUpFleet, download} from './fleet.js';
import {setUpProblem, showProblem} from './problem.js';

const byId = (id) => document.getElementById(id);
const state = {port: null, current: null, getText: null, inventory: null, restore: null};

function cell(text, className) {
  const td = document.createElement('td');
  td.textContent = text === null || text === undefined ? '—' : String(text);
  if (className) {
    td.className = className;
  }
  return td;
}

function openButton(port, label) {
  const button = document.createElement('button');
  button.type = 'button';
  button.textContent = 'Open';
  button.setAttribute('aria-label', 'Open ' + label);
  button.addEventListener('click', () => choosePort(port));
  return button;
}

// ---- Printers ----

function accessText(port) {
  if (port.may_open === true) {
    return 'you may open it';
  }
  if (port.may_open === false) {
    return port.group ? 'you may not open it: join the group ' + port.group + ' and log in again'
                      : 'you may not open it';
  }
  return '—';
}

async function loadPorts() {
  const status = byId('ports-progress');
  await runBusy([byId('ports-refresh')], status, 'Looking for ports…', async () => {
    const tbody = byId('ports-table').querySelector('tbody');
    try {
      const [{answer: ports}, {answer: printers}] =
        await Promise.all([call('GET', '/api/ports'), call('GET', '/api/printers')]);
      const rows = ports.ports.map((port) => {
        const row = document.createElement('tr');
        const maker = [port.manufacturer, port.product].filter(Boolean).join(' ') || port.description;
        const text = port.port || port.path;
        row.append(cell(text), cell(port.kind), cell(maker), cell(port.serial),
                   cell(accessText(port), port.may_open === false ? 'failed' : ''));
        const td = document.createElement('td');
        td.append(openButton(text, text));
        row.append(td);
        return row;
      });
      tbody.replaceChildren(...rows);
      byId('ports-empty').hidden = rows.length > 0;
      state.inventory = printers.inventory ? printers.printers : null;
      const inventoryRows = (printers.printers || []).map((printer) => {
        const row = document.createElement('tr');
        row.append(cell(printer.name), cell(printer.port), cell(settingsText(printer.settings) || '—'));
        const td = document.createElement('td');
        td.append(openButton(printer.port, printer.name));
        row.append(td);
        return row;
      });
      byId('inventory-table').querySelector('tbody').replaceChildren(...inventoryRows);
      byId('inventory-empty').hidden = printers.inventory;
      byId('fleet-source-service').disabled = !printers.inventory;
      if (printers.inventory) {
        byId('fleet-source-service').checked = true;
      }
      byId('service-status').textContent = 'Connected to quillor serve.';
      byId('service-status').className = 'ok';
    } catch (error) {
      byId('service-status').className = 'failed';
      showProblem('Listing the printers', error, byId('service-status'));
    }
  });
}

// ---- One printer ----

function settingRows() {
  const tbody = byId('settings-table').querySelector('tbody');
  for (const setting of kSettings) {
    const row = document.createElement('tr');
    const head = document.createElement('th');
    head.scope = 'row';
    head.textContent = 'Setting ' + setting.number;
    const current = cell('—', 'number');
    current.id = 'current-' + setting.number;
    const wanted = document.createElement('td');
    const label = document.createElement('label');
    label.htmlFor = 'new-' + setting.number;
    label.className = 'hidden';
    label.textContent = 'New value of setting ' + setting.number;
    const input = document.createElement('input');
    input.id = 'new-' + setting.number;
    input.type = 'text';
    input.inputMode = 'numeric';
    input.autocomplete = 'off';
    input.disabled = true;
    const note = document.createElement('span');
    note.className = 'field-error';
    note.id = 'new-' + setting.number + '-error';
    input.setAttribute('aria-describedby', note.id);
    input.addEventListener('input', () => checkInput(setting.number));
    wanted.append(label, input, note);
    const after = cell('', '');
    after.id = 'after-' + setting.number;
    row.append(head, current, wanted, after);
    tbody.append(row);
  }
}

// The value typed for a setting: undefined when blank, null when invalid.
function checkInput(number) {
  const input = byId('new-' + number);
  const note = byId('new-' + number + '-error');
  const text = input.value.trim();
  const checked = text === '' ? {value: undefined, error: null} : checkValue(text);
  note.textContent = checked.error ? 'Setting ' + number + ' ' + checked.error : '';
  input.classList.toggle('invalid', checked.error !== null);
  if (checked.error) {
    input.setAttribute('aria-invalid', 'true');
  } else {
    input.removeAttribute('aria-invalid');
  }
  return checked.error ? null : checked.value;
}

const printerControls = () => [byId('printer-read'), byId('settings-apply'), byId('settings-backup'),
                               byId('restore-file'), byId('restore-write'), byId('test-print-start'),
                               ...kSettings.map((setting) => byId('new-' + setting.number))];

function showSettings(settings) {
  for (const setting of kSettings) {
    const value = settings ? settings[setting.number] : undefined;
    byId('current-' + setting.number).textContent =
      value === null ? 'not read' : value === undefined ? '—' : String(value);
    const input = byId('new-' + setting.number);
    input.value = value === null || value === undefined ? '' : String(value);
    checkInput(setting.number);
  }
}

function choosePort(port) {
  if (byId('printer-read').dataset.busy === '1') {
    byId('printer-result').className = 'failed';
    byId('printer-result').textContent = 'Wait until the running operation on ' + state.port + ' has ended.';
    return;
  }
  state.port = port;
  state.current = null;
  state.getText = null;
  byId('printer-port').textContent = port;
  byId('test-print-port').textContent = port;
  for (const control of printerControls()) {
    control.disabled = false;
  }
  byId('restore-plan').hidden = true;
  for (const setting of kSettings) {
    byId('after-' + setting.number).textContent = '';
  }
  showSettings(null);
  byId('printer').scrollIntoView();
  readSettings();
}

async function getSettings() {
  const {answer, text} = await call('POST', '/api/get', {port: state.port});
  state.current = answer.settings;
  state.getText = text;
  showSettings(answer.settings);
  return answer;
}

function readSettings() {
  const result = byId('printer-result');
  return runBusy(printerControls(), byId('printer-progress'), 'Reading the settings of ' + state.port + '…', async () => {
    result.textContent = '';
    result.className = '';
    try {
      await getSettings();
      result.className = 'ok';
      result.textContent = 'Read the settings of ' + state.port + '.';
    } catch (error) {
      if (error.answer && error.answer.settings) {
        state.current = error.answer.settings;
        showSettings(error.answer.settings);
      }
      showProblem('Reading the settings of ' + state.port, error, result);
    }
  });
}

// Writes settings and shows the read-back of each written one.
async function writeSettings(settings) {
  const result = byId('printer-result');
  for (const setting of kSettings) {
    byId('after-' + setting.number).textContent = '';
    byId('after-' + setting.number).className = '';
  }
  try {
    const {answer} = await call('POST', '/api/set', {port: state.port, settings, verify: true});
    for (const number of Object.keys(answer.written || settings)) {
      byId('after-' + number).textContent = 'verified';
      byId('after-' + number).className = 'ok';
      state.current[number] = settings[number];
      byId('current-' + number).textContent = String(settings[number]);
    }
    result.className = 'ok';
    result.textContent = 'Wrote ' + settingsText(settings) + ' and read the same back.';
  } catch (error) {
    const failure = (error.answer && error.answer.error) || {};
    const differences = new Map((failure.differences || []).map((d) => [String(d.setting), d]));
    const written = (error.answer && error.answer.written) || {};
    for (const number of Object.keys(settings)) {
      const after = byId('after-' + number);
      const difference = differences.get(number);
      after.className = 'failed';
      if (difference) {
        after.textContent = difference.read === null ? 'not read back'
                                                     : 'reads ' + difference.read + ', not ' + difference.written;
      } else if (number in written) {
        after.textContent = failure.step ? 'not confirmed' : 'verified';
        after.className = failure.step ? 'failed' : 'ok';
      } else {
        after.textContent = failure.not_written ? 'not written' : 'not confirmed';
      }
    }
    showProblem('Writing ' + settingsText(settings) + ' to ' + state.port, error, result);
  }
}

function apply() {
  const result = byId('printer-result');
  return runBusy(printerControls(), byId('printer-progress'), 'Writing to ' + state.port + '…', async () => {
    const wanted = {};
    let valid = true;
    for (const setting of kSettings) {
      const value = checkInput(setting.number);
      if (value === null) {
        valid = false;
      } else if (value !== undefined) {
        wanted[setting.number] = value;
      }
    }
    result.className = 'failed';
    if (!valid) {
      result.textContent = 'Correct the values marked first: nothing was written.';
      return;
    }
    if (!state.current) {
      result.textContent = 'Read the settings first, so that only what changed is written.';
      return;
    }
    const changed = changedSettings(state.current, wanted);
    if (Object.keys(changed).length === 0) {
      result.className = '';
      result.textContent = 'Nothing to write: every value is the printer\'s own.';
      return;
    }
    await writeSettings(changed);
  });
}

function backup() {
  const result = byId('printer-result');
  return runBusy(printerControls(), byId('printer-progress'), 'Reading the settings for the backup…', async () => {
    try {
      const answer = await getSettings();
      const name = 'quillor-settings-' + state.port.replace(/[^A-Za-z0-9._-]+/g, '_') + '.json';
      download(name, state.getText, 'application/json');
      const missing = Object.values(answer.settings).filter((value) => value === null).length;
      result.className = missing > 0 ? 'failed' : 'ok';
      result.textContent = 'Downloaded ' + name + ' (the file of quillor get --json)' +
        (missing > 0 ? '; ' + missing + ' setting(s) could not be read and are null in it.' : '.');
    } catch (error) {
      showProblem('Reading the settings for the backup', error, result);
    }
  });
}

async function planRestore(file) {
  const result = byId('printer-result');
  const parsed = parseSettingsFile(await file.text(), file.name);
  byId('restore-file').value = '';
  if (parsed.error) {
    result.className = 'failed';
    result.textContent = parsed.error;
    return;
  }
  await runBusy(printerControls(), byId('printer-progress'), 'Reading the settings to compare…', async () => {
    try {
      await getSettings();
    } catch (error) {
      showProblem('Reading the settings to compare with ' + file.name, error, result);
      return;
    }
    const changed = changedSettings(state.current, parsed.values);
    const items = [];
    for (const [number, value] of Object.entries(parsed.values)) {
      const now = state.current[number];
      items.push(number in changed ? 'Setting ' + number + ': ' + (now === null ? 'not read' : now) + ' → ' + value
                                   : 'Setting ' + number + ': ' + value + ', unchanged');
    }
    for (const number of parsed.skipped) {
      items.push('Setting ' + number + ': skipped (the file holds null, as get --json writes a setting it could not read)');
    }
    byId('restore-list').replaceChildren(...items.map((text) => {
      const item = document.createElement('li');
      item.textContent = text;
      return item;
    }));
    state.restore = changed;
    const plan = byId('restore-plan');
    plan.hidden = false;
    byId('restore-write').hidden = Object.keys(changed).length === 0;
    result.className = '';
    result.textContent = Object.keys(changed).length === 0 ? file.name + ' holds the printer\'s own values: nothing to write.'
                                                          : 'Nothing was written yet: check the list and choose Write.';
  });
  byId('restore-write').focus();
}

function restore() {
  return runBusy(printerControls(), byId('printer-progress'), 'Writing the restored settings…', async () => {
    byId('restore-plan').hidden = true;
    const changed = state.restore;
    state.restore = null;
    if (changed && Object.keys(changed).length > 0) {
      await writeSettings(changed);
    }
  });
}

// ---- Test print ----

function testPrint() {
  const result = byId('test-print-result');
  const font = byId('test-print-form').elements.font.value;
  return runBusy(printerControls(), byId('test-print-progress'), 'Printing on ' + state.port + '…', async () => {
    result.textContent = '';
    result.className = '';
    byId('test-print-figure').hidden = true;
    const fonts = {a: 'font A', b: 'font B', both: 'fonts A and B'}[font];
    try {
      const {answer} = await call('POST', '/api/test-print', {port: state.port, font});
      result.className = 'ok';
      if (answer.virtual_printer) {
        result.textContent = 'The virtual printer printed the character chart in ' + fonts + ' and cut the paper.';
        // The page as text (each line as the printer printed it), and its
        // picture where the service gives one.
        const pages = (answer.pages || []).map((page) => (page.lines || []).join('\n'));
        byId('test-print-page').textContent = pages.join('\n\n');
        byId('test-print-picture').hidden = !answer.picture;
        if (answer.picture) {
          byId('test-print-picture').src = answer.picture;
        }
        byId('test-print-figure').hidden = pages.length === 0 && !answer.picture;
      } else {
        result.textContent = 'Sent the chart in ' + fonts + ' and the cut to the printer. ' +
          'Nothing confirms that the paper came out: look at the printer.';
      }
    } catch (error) {
      showProblem('Printing the chart on ' + state.port, error, result);
    }
  });
}

// ---- Start ----

function start() {
  const token = takeToken();
  settingRows();
  setUpProblem();
  setUpFleet(state);
  byId('port-form').addEventListener('submit', (event) => {
    event.preventDefault();
    const text = byId('port-text').value.trim();
    if (text !== '') {
      choosePort(text);
    }
  });
  byId('ports-refresh').addEventListener('click', loadPorts);
  byId('printer-read').addEventListener('click', readSettings);
  byId('settings-form').addEventListener('submit', (event) => {
    event.preventDefault();
    apply();
  });
  byId('settings-backup').addEventListener('click', backup);
  byId('restore-file').addEventListener('change', (event) => {
    if (event.target.files[0]) {
      planRestore(event.target.files[0]);
    }
  });
  byId('restore-write').addEventListener('click', restore);
  byId('restore-cancel').addEventListener('click', () => {
    byId('restore-plan').hidden = true;
    state.restore = null;
    byId('printer-result').textContent = 'Restore cancelled: nothing was written.';
  });
  byId('test-print-form').addEventListener('submit', (event) => {
    event.preventDefault();
    testPrint();
  });
  for (const control of printerControls()) {
    control.disabled = true;
  }
  if (token) {
    loadPorts();
  } else {
    byId('service-status').className = 'failed';
    byId('service-status').textContent =
      'This address holds no token: open the address that quillor serve printed (…/#token=…).';
  }
}

start();
