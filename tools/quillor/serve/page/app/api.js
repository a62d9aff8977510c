// Calls to the API of quillor serve: the token from the address's #token=
// part, kept for this tab in sessionStorage and sent as a Bearer header.
const kTokenKey = 'quillor-token';

// Reads #token= once, keeps it and takes the # part out of the address bar
// (and so out of the history and of any bookmark).
export function takeToken() {
  const match = /(?:^#|&)token=([^&]*)/.exec(location.hash);
  if (match) {
    sessionStorage.setItem(kTokenKey, decodeURIComponent(match[1]));
    history.replaceState(null, '', location.pathname + location.search);
  }
  return sessionStorage.getItem(kTokenKey);
}

export class ApiError extends Error {
  constructor(status, step, message, advice, answer, operation = null) {
    super(message);
    this.operation = operation;
    this.status = status;
    this.step = step;
    this.advice = advice;
    this.answer = answer;
  }
}

// What to do about a refusal of the service itself (not of the printer).
function adviceFor(status) {
  switch (status) {
  case 401:
  case 403:
    return 'Open the address that quillor serve printed when it started (its token is new each run).';
  case 409:
    return 'Wait until that operation has ended, then try again.';
  case 413:
    return 'Give a smaller file.';
  default:
    return '';
  }
}

function headers(json) {
  const result = {Authorization: 'Bearer ' + (sessionStorage.getItem(kTokenKey) || '')};
  if (json) {
    result['Content-Type'] = 'application/json';
  }
  return result;
}

export const kNoService =
  'Start quillor serve again and open the address it prints; then try again.';

async function send(method, path, body) {
  try {
    return await fetch(path, {
      method,
      headers: headers(body !== undefined),
      body: body === undefined ? undefined : JSON.stringify(body),
      cache: 'no-store',
      credentials: 'omit',
    });
  } catch (error) {
    throw new ApiError(0, 'reaching the service', 'the service did not answer: ' + error.message,
                       kNoService, null);
  }
}

// The answer of an endpoint as {status, answer, text}; an answer whose
// "ok" is false throws ApiError with the command's own step and message.
export async function call(method, path, body) {
  const response = await send(method, path, body);
  // The id of the operation's wire trace (GET /api/trace/ID).
  const operation = response.headers.get('X-Quillor-Operation');
  const text = await response.text();
  let answer = null;
  try {
    answer = JSON.parse(text);
  } catch (error) {
    throw new ApiError(response.status, 'reading the answer',
                       'the service answered ' + response.status + ' with no JSON', kNoService, null);
  }
  if (!response.ok || answer.ok === false) {
    // get reports each setting it could not read in "errors", the others one "error".
    const error = answer.error || {};
    const reads = Array.isArray(answer.errors) ? answer.errors.map((read) => read.message) : [];
    const message = error.message || reads.join('\n') || 'failed (' + response.status + ')';
    const step = error.step || (reads.length > 0 ? 'reading the settings' : '');
    throw new ApiError(response.status, step, message, adviceFor(response.status), answer, operation);
  }
  return {status: response.status, answer, text, operation};
}

// Streams the lines of a response body to onLine as they come: the JSON
// lines of a fleet run (a Server-Sent Events "data: " prefix is dropped).
export async function streamLines(path, onLine) {
  const response = await send('GET', path);
  if (!response.ok) {
    let error = {};
    try {
      error = (await response.json()).error || {};
    } catch (ignored) {
      // The status says enough.
    }
    throw new ApiError(response.status, error.step || 'reading the fleet events',
                       error.message || 'failed (' + response.status + ')', adviceFor(response.status), null);
  }
  const reader = response.body.getReader();
  const decoder = new TextDecoder();
  let rest = '';
  for (;;) {
    const {value, done} = await reader.read();
    rest += decoder.decode(value || new Uint8Array(), {stream: !done});
    let end;
    while ((end = rest.indexOf('\n')) >= 0) {
      let line = rest.slice(0, end).replace(/\r$/, '');
      rest = rest.slice(end + 1);
      if (line.startsWith('data:')) {
        line = line.slice(5).trimStart();
      } else if (line.startsWith(':') || /^(event|id|retry):/.test(line)) {
        continue;
      }
      if (line.trim() !== '') {
        onLine(line);
      }
    }
    if (done) {
      break;
    }
  }
  if (rest.trim() !== '') {
    onLine(rest.replace(/^data:\s*/, ''));
  }
}
