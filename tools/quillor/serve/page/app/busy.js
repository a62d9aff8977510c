// Runs one operation at a time per group of controls: the controls are
// disabled at the first click (so a double click starts nothing twice) and a
// progress line with the seconds passed shows until the operation ends.
export async function runBusy(controls, progress, label, work) {
  if (controls.some((control) => control.dataset.busy === '1')) {
    return undefined;
  }
  const before = controls.map((control) => control.disabled);
  for (const control of controls) {
    control.dataset.busy = '1';
    control.disabled = true;
  }
  const started = performance.now();
  const show = () => {
    const seconds = Math.floor((performance.now() - started) / 1000);
    progress.textContent = label + (seconds > 0 ? ' (' + seconds + ' s)' : '');
  };
  progress.classList.add('busy');
  progress.setAttribute('aria-busy', 'true');
  show();
  const timer = setInterval(show, 1000);
  try {
    return await work();
  } finally {
    clearInterval(timer);
    progress.classList.remove('busy');
    progress.removeAttribute('aria-busy');
    progress.textContent = '';
    controls.forEach((control, index) => {
      delete control.dataset.busy;
      control.disabled = before[index];
    });
  }
}
