// The page's controls, the pattern drawn at the screen's device pixels, full screen, Save PNG and the address.
import { GammaItems, MaxSide, MinSide, describePattern, patternBytes, patternImage } from './ringtide.js';
import { greyPng } from './png.js';
import { setUpAnalysis } from './analysis.js';

const canvas = document.getElementById('pattern');
const context = canvas.getContext('2d', { alpha: false });
const sizeInput = document.getElementById('size');
const gammaRadios = [...document.querySelectorAll('input[name="gamma"]')];
const fullScreenButton = document.getElementById('full-screen');
const fullScreenHint = document.getElementById('full-screen-hint');
const status = document.getElementById('status');

const state = { size: 256, gamma: '1.5', fullScreen: false };

// What the canvas shows now, so that an unchanged layout does not draw again.
let shown = { width: 0, height: 0, gamma: '', canvasWidth: 0, canvasHeight: 0 };

// --- The address: ?size=300&gamma=2.2 -----------------------------------------

function sideFrom(text) {
  if (!/^\d+$/.test(text ?? '')) return null;
  const n = Number(text);
  return n >= MinSide && n <= MaxSide ? n : null;
}

// The gamma item's text for a number written any way ("2.20", "1"), or "none".
function gammaFrom(text) {
  if (text === 'none') return 'none';
  if (!/^(\d+\.?\d*|\.\d+)$/.test(text ?? '')) return null;
  return GammaItems.find((g) => Number(g) === Number(text)) ?? null;
}

// What the address asked for that the page could not show, said once with
// the first drawing.
let addressNotice = '';

function readAddress() {
  const params = new URLSearchParams(location.search);
  const wrong = [];
  if (params.has('size')) {
    const side = sideFrom(params.get('size'));
    if (side === null) wrong.push(`size ${params.get('size')} (the size is ${MinSide} to ${MaxSide})`);
    else state.size = side;
  }
  if (params.has('gamma')) {
    const gamma = gammaFrom(params.get('gamma'));
    if (gamma === null) wrong.push(`gamma ${params.get('gamma')} (the gammas are ${GammaItems.join(', ')} and none)`);
    else state.gamma = gamma;
  }
  if (wrong.length > 0) {
    addressNotice = `The address asked for ${wrong.join(' and ')}; it now holds what is shown. `;
    writeAddress();
  }
}

function writeAddress() {
  const url = new URL(location.href);
  url.searchParams.set('size', String(state.size));
  url.searchParams.set('gamma', state.gamma);
  history.replaceState(null, '', url);
}

// --- Drawing ---------------------------------------------------------------

// The pattern's size for a canvas of width x height device pixels: in full
// screen the whole canvas, capped at the largest side the pattern has.
function patternSize(canvasWidth, canvasHeight) {
  if (state.fullScreen) return [Math.min(canvasWidth, MaxSide), Math.min(canvasHeight, MaxSide)];
  return [state.size, state.size];
}

// Draws into a canvas bitmap of exactly the device pixels its box covers, the
// pattern's pixels copied one to one from the top-left corner: no scaling
// anywhere between the pattern and the screen.
function draw(canvasWidth, canvasHeight) {
  const [width, height] = patternSize(canvasWidth, canvasHeight);
  if (canvasWidth === shown.canvasWidth && canvasHeight === shown.canvasHeight && width === shown.width &&
      height === shown.height && state.gamma === shown.gamma) return;
  if (canvas.width !== canvasWidth || canvas.height !== canvasHeight) {
    canvas.width = canvasWidth;
    canvas.height = canvasHeight;
  }
  context.fillStyle = '#000';
  context.fillRect(0, 0, canvasWidth, canvasHeight);
  context.putImageData(patternImage(width, height, state.gamma), 0, 0);
  shown = { width, height, gamma: state.gamma, canvasWidth, canvasHeight };
  const description = describePattern(width, height, state.gamma);
  canvas.setAttribute('aria-label', description);
  canvas.dataset.pattern = `${width}x${height}`;
  const ratio = window.devicePixelRatio;
  const exact = canvasWidth === width && canvasHeight === height;
  status.textContent = addressNotice + (exact
    ? `${description}, one pattern pixel per device pixel at device pixel ratio ${ratio}.`
    : `${description}; the browser gave its canvas ${canvasWidth} x ${canvasHeight} device pixels at ratio ${ratio}.`)
    + (state.fullScreen ? '' : sizeAdvice(width));
}

// Where the pattern, one pattern pixel to one device pixel, is small on a
// dense screen or wider than the page, the way to a fitting size.
function sizeAdvice(width) {
  const stage = document.getElementById('stage');
  const cssWidth = width / window.devicePixelRatio;
  if (cssWidth > stage.clientWidth + 0.5)
    return ' It is wider than this page: scroll it, or choose "Screen\'s size" or Full screen.';
  if (window.devicePixelRatio >= 2 && cssWidth < 160)
    return ` At this screen's density it looks small: "Screen's size" draws it as large as the screen.`;
  return '';
}

// The canvas's CSS size: as many device pixels as the pattern has, at the
// present device pixel ratio (page zoom included). Full screen leaves it to
// the style sheet, which covers the viewport.
function layOut() {
  const ratio = window.devicePixelRatio;
  canvas.style.width = state.fullScreen ? '' : `${state.size / ratio}px`;
  canvas.style.height = state.fullScreen ? '' : `${state.size / ratio}px`;
}

// The device pixels the canvas covers, as the browser snapped them. Browsers
// without the device-pixel box get the CSS box times the ratio.
const observer = new ResizeObserver((entries) => {
  const entry = entries[entries.length - 1];
  let width, height;
  if (entry.devicePixelContentBoxSize) {
    width = entry.devicePixelContentBoxSize[0].inlineSize;
    height = entry.devicePixelContentBoxSize[0].blockSize;
  } else {
    width = Math.round(entry.contentBoxSize[0].inlineSize * window.devicePixelRatio);
    height = Math.round(entry.contentBoxSize[0].blockSize * window.devicePixelRatio);
  }
  if (width > 0 && height > 0) draw(width, height);
});
try {
  observer.observe(canvas, { box: 'device-pixel-content-box' });
} catch {
  observer.observe(canvas);
}

// Moving to a screen with another ratio, or zooming, changes the ratio: the
// CSS size is laid out again and the observer draws what it then covers.
function watchRatio() {
  const query = matchMedia(`(resolution: ${window.devicePixelRatio}dppx)`);
  query.addEventListener('change', () => {
    layOut();
    watchRatio();
  }, { once: true });
}

// --- Controls --------------------------------------------------------------

function showState() {
  sizeInput.value = String(state.size);
  for (const radio of gammaRadios) radio.checked = radio.value === state.gamma;
}

function apply() {
  addressNotice = '';
  writeAddress();
  showState();
  layOut();
  // The observer redraws when the box changes; a new gamma leaves the box as it is.
  if (shown.canvasWidth > 0) draw(shown.canvasWidth, shown.canvasHeight);
}

function setSize(size) {
  const side = sideFrom(String(size));
  if (side === null) {
    sizeInput.setAttribute('aria-invalid', 'true');
    status.textContent = `The size is a whole number of pixels from ${MinSide} to ${MaxSide}.`;
    return;
  }
  sizeInput.removeAttribute('aria-invalid');
  if (side === state.size) return;
  state.size = side;
  apply();
}

function setGamma(gamma) {
  if (gamma === state.gamma) return;
  state.gamma = gamma;
  apply();
}

// Typing waits for a pause, as the program's window does; Enter and leaving
// the box apply at once.
let typingTimer = 0;
sizeInput.addEventListener('input', () => {
  clearTimeout(typingTimer);
  typingTimer = setTimeout(() => setSize(sizeInput.value), 800);
});
sizeInput.addEventListener('change', () => {
  clearTimeout(typingTimer);
  setSize(sizeInput.value);
});
document.getElementById('controls').addEventListener('submit', (event) => {
  event.preventDefault();
  clearTimeout(typingTimer);
  setSize(sizeInput.value);
});
for (const radio of gammaRadios) radio.addEventListener('change', () => setGamma(radio.value));

document.getElementById('screen-size').addEventListener('click', () => {
  const side = Math.round(Math.min(screen.width, screen.height) * window.devicePixelRatio);
  setSize(Math.max(MinSide, Math.min(MaxSide, side)));
});

// --- Full screen -----------------------------------------------------------

let hintTimer = 0;

function enterFullScreen() {
  if (state.fullScreen) return;
  state.fullScreen = true;
  document.body.classList.add('full-screen');
  layOut();
  fullScreenHint.hidden = false;
  clearTimeout(hintTimer);
  hintTimer = setTimeout(() => { fullScreenHint.hidden = true; }, 2500);
  // Where the browser refuses the screen, the pattern still covers the window.
  document.documentElement.requestFullscreen?.({ navigationUI: 'hide' }).catch(() => {});
}

function leaveFullScreen() {
  if (!state.fullScreen) return;
  state.fullScreen = false;
  document.body.classList.remove('full-screen');
  fullScreenHint.hidden = true;
  layOut();
  if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
  fullScreenButton.focus();
}

fullScreenButton.addEventListener('click', enterFullScreen);
document.addEventListener('fullscreenchange', () => {
  if (!document.fullscreenElement) leaveFullScreen();
});

document.addEventListener('keydown', (event) => {
  if (event.ctrlKey || event.altKey || event.metaKey) return;
  if (event.key === 'Escape') {
    leaveFullScreen();
    return;
  }
  // Digits and letters typed into a box are the box's.
  if (event.target instanceof HTMLInputElement && event.target.type !== 'radio') return;
  if (event.key === 'f' || event.key === 'F') {
    event.preventDefault();
    if (state.fullScreen) leaveFullScreen();
    else enterFullScreen();
  } else if (event.key >= '1' && event.key <= '4') {
    event.preventDefault();
    setGamma(GammaItems[Number(event.key) - 1]);
  }
});

// --- Save PNG --------------------------------------------------------------

function download(blob, fileName) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = fileName;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}

document.getElementById('save-png').addEventListener('click', async () => {
  const { size, gamma } = state;
  const png = await greyPng(size, size, patternBytes(size, size, gamma), describePattern(size, size, gamma));
  // The name Save As proposes, which the analysis reads the gamma from.
  download(png, `ringtide-${size}x${size}-gamma-${gamma}.png`);
  status.textContent = `Saved ringtide-${size}x${size}-gamma-${gamma}.png.`;
});

// --- Start -----------------------------------------------------------------

readAddress();
showState();
layOut();
watchRatio();
setUpAnalysis();
document.documentElement.dataset.ready = 'true';
