// The section Fleet: an inventory, the desired settings, Check and Apply
// with a live table. Events are queued and drawn once a frame, so that a
// thousand printers cost a thousand cell updates, not a thousand reflows.
import {call, streamLines} from './api.js';
import {runBusy} from './busy.js';
import {kSettings, checkValue, settingsText} from './settings.js';
import {showProblem} from './problem.js';

const byId = (id) => document.getElementById(id);

// The printers of an inventory text, in the forms the inventory file takes
// (lines of NAME PORT [N=V ...], or JSON {"printers": [...]}): the page only
// splits the fields; the service checks every port and value.
export function parseInventory(text) {
  if (text.trimStart().startsWith('{')) {
    let body;
    try {
      body = JSON.parse(text);
    } catch (error) {
      return {error: 'the inventory is not JSON: ' + error.message};
    }
    if (!body || !Array.isArray(body.printers)) {
      return {error: 'the JSON inventory holds no "printers" list'};
    }
    return {printers: body.printers};
  }
  const printers = [];
  const lines = text.split(/\r?\n/);
  for (let index = 0; index < lines.length; ++index) {
    const fields = lines[index].replace(/#.*/, '').trim().split(/[ \t]+/).filter(Boolean);
    if (fields.length === 0) {
      continue;
    }
    if (fields.length < 2) {
      return {error: 'inventory line ' + (index + 1) + ': give a name and a port'};
    }
    const settings = {};
    for (const assignment of fields.slice(2)) {
      const match = /^([0-9]+)=(.*)$/.exec(assignment);
      const checked = match ? checkValue(match[2]) : null;
      if (!match || checked.error) {
        return {error: 'inventory line ' + (index + 1) + ': "' + assignment +
                       '" is not NUMBER=VALUE with a value from 0 to 65535'};
      }
      settings[match[1]] = checked.value;
    }
    const printer = {name: fields[0], port: fields[1]};
    if (Object.keys(settings).length > 0) {
      printer.settings = settings;
    }
    printers.push(printer);
  }
  if (printers.length === 0) {
    return {error: 'the inventory names no printer'};
  }
  return {printers};
}

const kStatusText = {changed: 'changed', unchanged: 'unchanged', failed: 'failed',
                     interrupted: 'interrupted', 'not started': 'not started'};

class FleetTable {
  constructor(body) {
    this.body = body;
    this.rows = new Map();
    this.queue = [];
    this.frame = 0;
  }

  // One row a printer, all waiting, built off the document in one go.
  reset(printers) {
    this.rows.clear();
    this.queue = [];
    const fragment = document.createDocumentFragment();
    for (const printer of printers) {
      const row = document.createElement('tr');
      const cells = ['name', 'port', 'status', 'settings', 'message'].map(() => document.createElement('td'));
      cells[0].textContent = printer.name;
      cells[1].textContent = printer.port;
      cells[2].textContent = 'waiting';
      cells[2].className = 'status-waiting';
      row.append(...cells);
      fragment.append(row);
      this.rows.set(printer.name, cells);
    }
    this.body.replaceChildren(fragment);
  }

  add(event) {
    this.queue.push(event);
    if (this.frame === 0) {
      this.frame = requestAnimationFrame(() => this.flush());
    }
  }

  flush() {
    this.frame = 0;
    const events = this.queue;
    this.queue = [];
    for (const event of events) {
      let cells = this.rows.get(event.name);
      if (!cells) {
        const row = document.createElement('tr');
        cells = [0, 1, 2, 3, 4].map(() => document.createElement('td'));
        cells[0].textContent = event.name;
        cells[1].textContent = event.port || '';
        row.append(...cells);
        this.body.append(row);
        this.rows.set(event.name, cells);
      }
      const status = event.check && event.status === 'changed' ? 'would change'
                                                               : kStatusText[event.status] || event.status;
      cells[2].textContent = status;
      cells[2].className = 'status-' + status.replace(/ /g, '-');
      const before = event.before ? settingsText(event.before) + ' → ' : '';
      cells[3].textContent = before + settingsText(event.settings);
      cells[4].textContent = event.step ? event.step + ': ' + event.message : event.warning || '';
    }
  }

  // Draws what is still queued (at the end of a run).
  finish() {
    if (this.frame !== 0) {
      cancelAnimationFrame(this.frame);
    }
    this.flush();
  }
}

export function setUpFleet(state) {
  const table = new FleetTable(byId('fleet-table').querySelector('tbody'));
  const grid = byId('fleet-settings');
  for (const setting of kSettings) {
    const label = document.createElement('label');
    label.htmlFor = 'fleet-setting-' + setting.number;
    label.textContent = 'Setting ' + setting.number;
    const input = document.createElement('input');
    input.id = 'fleet-setting-' + setting.number;
    input.type = 'text';
    input.inputMode = 'numeric';
    input.autocomplete = 'off';
    const note = document.createElement('span');
    note.className = 'field-error';
    note.id = input.id + '-error';
    input.setAttribute('aria-describedby', note.id);
    label.append(input, note);
    grid.append(label);
  }
  byId('fleet-file').addEventListener('change', async (event) => {
    const file = event.target.files[0];
    if (file) {
      byId('fleet-inventory').value = await file.text();
      byId('fleet-source-text').checked = true;
    }
  });

  let results = [];
  const controls = [byId('fleet-check'), byId('fleet-apply')];
  const summary = byId('fleet-summary');

  const desired = () => {
    const settings = {};
    let valid = true;
    for (const setting of kSettings) {
      const input = byId('fleet-setting-' + setting.number);
      const note = byId(input.id + '-error');
      const text = input.value.trim();
      note.textContent = '';
      input.classList.remove('invalid');
      input.removeAttribute('aria-invalid');
      if (text === '') {
        continue;
      }
      const checked = checkValue(text);
      if (checked.error) {
        note.textContent = checked.error;
        input.classList.add('invalid');
        input.setAttribute('aria-invalid', 'true');
        valid = false;
      } else {
        settings[setting.number] = checked.value;
      }
    }
    return valid ? settings : null;
  };

  const run = (check) => runBusy(controls, byId('fleet-progress'),
                                 check ? 'Checking the fleet…' : 'Applying to the fleet…', async () => {
    summary.textContent = '';
    summary.className = '';
    byId('fleet-download').disabled = true;
    const settings = desired();
    const jobs = checkValue(byId('fleet-jobs').value.trim());
    if (settings === null || jobs.error || jobs.value < 1) {
      summary.className = 'failed';
      summary.textContent = settings === null ? 'Correct the desired settings first.'
                                              : 'Printers at once must be a whole number from 1 up.';
      return;
    }
    const request = {command: 'apply', settings, check, jobs: jobs.value};
    let printers = state.inventory || [];
    if (!byId('fleet-source-service').checked) {
      const parsed = parseInventory(byId('fleet-inventory').value);
      if (parsed.error) {
        summary.className = 'failed';
        summary.textContent = parsed.error;
        return;
      }
      printers = parsed.printers;
      request.printers = printers;
    }
    if (Object.keys(settings).length === 0 && !printers.some((printer) => printer.settings)) {
      summary.className = 'failed';
      summary.textContent = 'Give at least one desired setting.';
      return;
    }
    table.reset(printers);
    results = [];
    let done = 0;
    let final = null;
    try {
      const {answer} = await call('POST', '/api/fleet', request);
      await streamLines('/api/fleet/' + encodeURIComponent(answer.id) + '/events', (line) => {
        results.push(line);
        const event = JSON.parse(line);
        if (event.summary) {
          final = event.summary;
          return;
        }
        table.add(event);
        ++done;
        byId('fleet-progress').dataset.done = String(done);
      });
    } catch (error) {
      showProblem(check ? 'Checking the fleet' : 'Applying to the fleet', error, summary);
      return;
    } finally {
      table.finish();
      byId('fleet-download').disabled = results.length === 0;
    }
    if (!final) {
      summary.className = 'failed';
      summary.textContent = 'The run ended without its summary: the service stopped meanwhile.';
      return;
    }
    summary.className = final.failed > 0 || final.interrupted > 0 ? 'failed' : 'ok';
    summary.textContent = final.printers + ' printers: ' + final.changed + (check ? ' would change, ' : ' changed, ') +
      final.unchanged + ' unchanged, ' + final.failed + ' failed' +
      (final.interrupted ? ', ' + final.interrupted + ' interrupted' : '') +
      (final.not_started ? ', ' + final.not_started + ' not started' : '') + '.';
  });

  byId('fleet-check').addEventListener('click', () => run(true));
  byId('fleet-form').addEventListener('submit', (event) => {
    event.preventDefault();
    run(false);
  });
  byId('fleet-download').addEventListener('click', () => {
    download('quillor-fleet.jsonl', results.join('\n') + '\n', 'application/x-ndjson');
  });
}

export function download(name, text, type) {
  const url = URL.createObjectURL(new Blob([text], {type}));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}
