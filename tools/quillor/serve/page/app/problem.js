// The section "What went wrong": the last failure with the command's own
// step and message, what to do, and the wire trace of that operation.
import {call, ApiError} from './api.js';
import {runBusy} from './busy.js';

const byId = (id) => document.getElementById(id);
let traceId = null;

// The id of an answer's wire trace, when the service kept one.
export function traceIdOf(answer) {
  if (!answer || typeof answer !== 'object') {
    return null;
  }
  for (const key of ['trace_id', 'trace', 'operation']) {
    if (typeof answer[key] === 'string' || typeof answer[key] === 'number') {
      return String(answer[key]).replace(/^\/api\/trace\//, '');
    }
  }
  return null;
}

// The advice part of a command's message: quillor ends a message with what
// to do after its last "; " or ": " where it gives any.
function adviceOf(error) {
  if (error.advice) {
    return error.advice;
  }
  const message = error.message || '';
  const hint = /;\s*((?:check|give|switch|run|wait|connect|plug|add|start|try|join|use|open|look)\b.*)$/i
    .exec(message);
  return hint ? hint[1] : 'Check that the printer is switched on and connected, then try again.';
}

export function showProblem(operation, error, linkFrom) {
  byId('problem-none').hidden = true;
  byId('problem-details').hidden = false;
  byId('problem-operation').textContent = operation;
  byId('problem-step').textContent = error.step || '—';
  byId('problem-message').textContent = error.message;
  byId('problem-advice').textContent = adviceOf(error);
  traceId = error instanceof ApiError ? error.operation || traceIdOf(error.answer) : null;
  byId('problem-trace').disabled = traceId === null;
  byId('problem-trace-text').hidden = true;
  byId('problem-trace-text').textContent = '';
  if (linkFrom) {
    linkFrom.textContent = '';
    linkFrom.className = 'failed';
    linkFrom.append(operation + ' failed: ' + error.message + ' ');
    const link = document.createElement('a');
    link.href = '#problem';
    link.textContent = 'What went wrong';
    linkFrom.append(link);
  }
}

export function setUpProblem() {
  const button = byId('problem-trace');
  button.addEventListener('click', () => runBusy([button], byId('problem-progress'), 'Reading the wire trace…', async () => {
    const text = byId('problem-trace-text');
    try {
      const {answer} = await call('GET', '/api/trace/' + encodeURIComponent(traceId));
      text.textContent = Array.isArray(answer.trace) ? answer.trace.join('\n') : String(answer.trace || '');
    } catch (error) {
      text.textContent = 'The trace could not be read: ' + error.message;
    }
    text.hidden = false;
    text.focus();
  }));
}
