// The four font settings and the checks that quillor makes of their values.
export const kSettings = [{number: '111'}, {number: '112'}, {number: '8'}, {number: '9'}];

// A value as the command takes it: decimal digits only, 0 to 65535; null
// with the reason otherwise.
export function checkValue(text) {
  if (!/^[0-9]+$/.test(text)) {
    return {value: null, error: 'must be a whole number from 0 to 65535 (digits only)'};
  }
  const value = Number(text.replace(/^0+(?=.)/, '').slice(0, 6));
  if (text.replace(/^0+(?=.)/, '').length > 5 || value > 65535) {
    return {value: null, error: 'must be a whole number from 0 to 65535'};
  }
  return {value, error: null};
}

// The "settings" object of a file in the form that get --json writes, as
// set --from reads it: {values: {number: value}, skipped: [numbers]} or
// {error}.
export function parseSettingsFile(text, name) {
  let body;
  try {
    body = JSON.parse(text);
  } catch (error) {
    return {error: name + ' is not JSON: ' + error.message};
  }
  if (body === null || typeof body !== 'object' || Array.isArray(body) ||
      body.settings === null || typeof body.settings !== 'object' || Array.isArray(body.settings)) {
    return {error: name + ' holds no "settings" object: give a file that quillor get --json wrote'};
  }
  const values = {};
  const skipped = [];
  for (const [key, value] of Object.entries(body.settings)) {
    if (!kSettings.some((setting) => setting.number === key)) {
      return {error: name + ': "' + key + '" is not a setting number: give 111, 112, 8 or 9'};
    }
    if (value === null) {
      skipped.push(key);
    } else if (!Number.isInteger(value) || value < 0 || value > 65535) {
      return {error: name + ': setting ' + key + ' must be a whole number from 0 to 65535, not ' +
                     JSON.stringify(value)};
    } else {
      values[key] = value;
    }
  }
  if (Object.keys(values).length === 0) {
    return {error: name + ' holds no value to write'};
  }
  return {values, skipped};
}

// The settings of wanted whose value differs from current (a setting that
// could not be read counts as different).
export function changedSettings(current, wanted) {
  const changed = {};
  for (const [number, value] of Object.entries(wanted)) {
    if (current[number] !== value) {
      changed[number] = value;
    }
  }
  return changed;
}

// "111=2 8=1" for an object of settings.
export function settingsText(settings) {
  const order = (number) => {
    const index = kSettings.findIndex((setting) => setting.number === number);
    return index < 0 ? kSettings.length : index;
  };
  return Object.entries(settings || {})
    .sort(([a], [b]) => order(a) - order(b))
    .map(([number, value]) => number + '=' + (value === null ? '?' : value))
    .join(' ');
}
