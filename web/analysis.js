// Measuring in the page: an image chosen or dropped, and the browser's own scaler, through Ringtide's analysis.
import { analyzeImage, describePattern, patternImage } from './ringtide.js';
import { crc32 } from './png.js';

const MaxTexts = 16;
const MaxTextBytes = 64 * 1024;
const MaxSide = 65535;
const MaxPixels = 2 ** 27;

function startsWith(bytes, ...values) {
  return values.every((v, i) => bytes[i] === v);
}

function checkSize(width, height, format) {
  if (width < 1 || height < 1) throw new Error(`the ${format} image has no pixels`);
  if (width > MaxSide || height > MaxSide || width * height > MaxPixels)
    throw new Error(`the ${format} image is ${width} x ${height} pixels, too large to measure`);
}

// --- The file's texts, where the pattern's description travels ---------------

async function inflate(bytes) {
  const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate'));
  const out = new Uint8Array(await new Response(stream).arrayBuffer());
  if (out.length > MaxTextBytes) throw new Error('text too long');
  return out;
}

// tEXt, zTXt and iTXt chunks whose keyword is Comment or Description, in the
// file's order; damaged ones are passed over, as the program's reader does.
async function pngTexts(bytes) {
  const texts = [];
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const latin1 = new TextDecoder('latin1');
  const utf8 = new TextDecoder('utf-8');
  for (let at = 8; at + 12 <= bytes.length && texts.length < MaxTexts;) {
    const length = view.getUint32(at);
    if (length > bytes.length - at - 12) break;
    const type = latin1.decode(bytes.subarray(at + 4, at + 8));
    const data = bytes.subarray(at + 8, at + 8 + length);
    const crcOk = ((crc32(bytes.subarray(at + 4, at + 8 + length)) ^ 0xffffffff) >>> 0) === view.getUint32(at + 8 + length);
    at += 12 + length;
    if (type === 'IEND') break;
    if (!crcOk || !['tEXt', 'zTXt', 'iTXt'].includes(type)) continue;
    const nul = data.indexOf(0);
    if (nul < 1) continue;
    const keyword = latin1.decode(data.subarray(0, nul)).toLowerCase();
    if (keyword !== 'comment' && keyword !== 'description') continue;
    try {
      if (type === 'tEXt') {
        if (data.length - nul - 1 <= MaxTextBytes) texts.push(latin1.decode(data.subarray(nul + 1)));
      } else if (type === 'zTXt') {
        texts.push(latin1.decode(await inflate(data.subarray(nul + 2))));
      } else {
        // Compression flag and method, then language and translated keyword, each ending in a NUL.
        const compressed = data[nul + 1] === 1;
        const language = data.indexOf(0, nul + 3);
        const translated = language < 0 ? -1 : data.indexOf(0, language + 1);
        if (translated < 0) continue;
        const text = data.subarray(translated + 1);
        texts.push(utf8.decode(compressed ? await inflate(text) : text));
      }
    } catch {
      // A compressed text that does not inflate is skipped.
    }
  }
  return texts;
}

// The comment segments of a JPEG before its first scan.
function jpegComments(bytes) {
  const texts = [];
  for (let at = 2; at + 4 <= bytes.length && texts.length < MaxTexts;) {
    if (bytes[at] !== 0xff) break;
    const marker = bytes[at + 1];
    if (marker === 0xda || marker === 0xd9) break;
    const length = (bytes[at + 2] << 8) | bytes[at + 3];
    if (length < 2 || at + 2 + length > bytes.length) break;
    if (marker === 0xfe) texts.push(new TextDecoder('latin1').decode(bytes.subarray(at + 4, at + 2 + length)));
    at += 2 + length;
  }
  return texts;
}

// --- Decoding --------------------------------------------------------------

// Binary PGM (P5) and PPM (P6), as the program reads them: comment lines
// joined by line breaks, two bytes a sample (most significant first) above 255.
function decodePnm(bytes) {
  const colour = bytes[1] === 0x36;
  const format = colour ? 'PPM' : 'PGM';
  const isSpace = (b) => b === 0x20 || (b >= 0x09 && b <= 0x0d);
  const isDigit = (b) => b >= 0x30 && b <= 0x39;
  const comments = [];
  const fields = [];
  let at = 2;
  while (fields.length < 3) {
    while (at < bytes.length) {
      if (bytes[at] === 0x23) {
        let end = at + 1;
        while (end < bytes.length && bytes[end] !== 0x0a && bytes[end] !== 0x0d) end++;
        let from = at + 1;
        while (from < end && (bytes[from] === 0x20 || bytes[from] === 0x09)) from++;
        comments.push(new TextDecoder('latin1').decode(bytes.subarray(from, end)));
        at = end;
      } else if (isSpace(bytes[at])) {
        at++;
      } else {
        break;
      }
    }
    if (at >= bytes.length || !isDigit(bytes[at])) throw new Error(`the ${format} header is damaged`);
    let value = 0;
    while (at < bytes.length && isDigit(bytes[at])) {
      value = value * 10 + bytes[at++] - 0x30;
      if (value > 1e6) throw new Error(`the ${format} header is damaged`);
    }
    fields.push(value);
  }
  if (at >= bytes.length || !isSpace(bytes[at])) throw new Error(`the ${format} header is damaged`);
  at++;
  const [width, height, maxValue] = fields;
  checkSize(width, height, format);
  if (maxValue < 1 || maxValue > 65535) throw new Error(`the ${format} maximum value ${maxValue} is not 1 to 65535`);
  const channels = colour ? 3 : 1;
  const count = width * height * channels;
  const wide = maxValue > 255;
  if (bytes.length - at < count * (wide ? 2 : 1)) throw new Error(`the ${format} file is truncated`);
  const samples = new Uint16Array(count);
  for (let i = 0; i < count; i++) {
    const v = wide ? (bytes[at + 2 * i] << 8) | bytes[at + 2 * i + 1] : bytes[at + i];
    if (v > maxValue) throw new Error(`the ${format} file holds a sample above its maximum value`);
    samples[i] = v;
  }
  const texts = comments.length > 0 ? [comments.join('\n')] : [];
  return { width, height, channels, maxValue, samples, texts, format, lossy: false, notes: [] };
}

// Red, green and blue of RGBA pixels, or one grey plane when every pixel has
// equal channels (what the program reads from a grey file).
function samplesOf(rgba, width, height) {
  const pixels = width * height;
  let grey = true;
  for (let i = 0; i < pixels && grey; i++) grey = rgba[4 * i] === rgba[4 * i + 1] && rgba[4 * i] === rgba[4 * i + 2];
  const channels = grey ? 1 : 3;
  const samples = new Uint16Array(pixels * channels);
  for (let i = 0; i < pixels; i++)
    for (let c = 0; c < channels; c++) samples[i * channels + c] = rgba[4 * i + c];
  return { channels, samples };
}

// PNG, BMP and JPEG through the browser's own decoder, its colour management
// off so that each code value arrives as the file holds it.
async function decodeWithBrowser(bytes, format) {
  const bitmap = await createImageBitmap(new Blob([bytes]), { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
  const { width, height } = bitmap;
  checkSize(width, height, format);
  const canvas = new OffscreenCanvas(width, height);
  const context = canvas.getContext('2d', { willReadFrequently: true });
  context.drawImage(bitmap, 0, 0);
  bitmap.close();
  const rgba = context.getImageData(0, 0, width, height).data;
  const { channels, samples } = samplesOf(rgba, width, height);
  const notes = [];
  if (format === 'PNG' && bytes.length > 24 && bytes[24] === 16)
    notes.push('This 16-bit PNG was read as 8 bits by the browser: Ringtide analyze reads all 16.');
  const texts = format === 'PNG' ? await pngTexts(bytes) : format === 'JPEG' ? jpegComments(bytes) : [];
  return { width, height, channels, maxValue: 255, samples, texts, format, lossy: format === 'JPEG', notes };
}

export async function decodeImage(bytes) {
  if (bytes.length === 0) throw new Error('the file is empty');
  if (bytes.length >= 3 && bytes[0] === 0x50 && (bytes[1] === 0x35 || bytes[1] === 0x36) &&
      [0x20, 0x09, 0x0a, 0x0b, 0x0c, 0x0d].includes(bytes[2]))
    return decodePnm(bytes);
  let format = null;
  if (startsWith(bytes, 0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a)) format = 'PNG';
  else if (startsWith(bytes, 0x42, 0x4d)) format = 'BMP';
  else if (startsWith(bytes, 0xff, 0xd8, 0xff)) format = 'JPEG';
  if (!format) throw new Error('not an image Ringtide reads (PNG, BMP, PGM, PPM or JPEG)');
  try {
    return await decodeWithBrowser(bytes, format);
  } catch (error) {
    if (error instanceof DOMException) throw new Error(`the ${format} file is damaged`);
    throw error;
  }
}

// --- The page --------------------------------------------------------------

let links = [];

function showReport(report, fileName) {
  for (const url of links) URL.revokeObjectURL(url);
  const svg = URL.createObjectURL(new Blob([report.svg], { type: 'image/svg+xml' }));
  const json = URL.createObjectURL(new Blob([report.json], { type: 'application/json' }));
  links = [svg, json];
  const stem = fileName.replace(/\.[^.]*$/, '') || 'analysis';
  document.getElementById('report-heading').textContent = `Report: ${fileName}`;
  document.getElementById('report-page').src = svg;
  document.getElementById('analysis-text').textContent = report.text;
  document.getElementById('analysis-json').textContent = report.json;
  Object.assign(document.getElementById('download-json'), { href: json, download: `${stem}-analysis.json` });
  Object.assign(document.getElementById('download-svg'), { href: svg, download: `${stem}-analysis.svg` });
  document.getElementById('analysis-results').hidden = false;
}

function clearReport() {
  for (const url of links) URL.revokeObjectURL(url);
  links = [];
  document.getElementById('analysis-results').hidden = true;
  document.getElementById('report-page').removeAttribute('src');
  for (const id of ['analysis-text', 'analysis-json']) document.getElementById(id).textContent = '';
}

// Lets the status be painted before a long measurement blocks the page.
const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

async function measureFile(file, status) {
  status.textContent = `Measuring ${file.name}…`;
  document.documentElement.dataset.analysis = 'running';
  await nextFrame();
  try {
    const image = await decodeImage(new Uint8Array(await file.arrayBuffer()));
    const report = analyzeImage(image, file.name);
    showReport(report, file.name);
    status.textContent = [`Measured ${file.name}.`, ...image.notes].join(' ');
    document.documentElement.dataset.analysis = 'done';
  } catch (error) {
    // The report of an earlier image must not stand under this one's refusal.
    clearReport();
    status.textContent = `${file.name}: ${error.message}`;
    document.documentElement.dataset.analysis = 'failed';
  }
}

// --- The browser's scaler judged ---------------------------------------------

const JudgeSide = 512;

// The pattern drawn into a canvas of its own size.
function patternCanvas(gamma) {
  const canvas = new OffscreenCanvas(JudgeSide, JudgeSide);
  const context = canvas.getContext('2d');
  context.putImageData(patternImage(JudgeSide, JudgeSide, gamma), 0, 0);
  return canvas;
}

// The browser's scalers: the canvas's drawImage at each smoothing setting,
// and createImageBitmap's resizing, which is also what it uses for images
// that CSS sizes.
const scalers = [
  { name: 'drawImage, smoothing off', scale: (source, side) => drawScaled(source, side, null) },
  { name: 'drawImage, smoothing low', scale: (source, side) => drawScaled(source, side, 'low') },
  { name: 'drawImage, smoothing medium', scale: (source, side) => drawScaled(source, side, 'medium') },
  { name: 'drawImage, smoothing high', scale: (source, side) => drawScaled(source, side, 'high') },
  { name: 'createImageBitmap, resizeQuality high', scale: (source, side) => resized(source, side, 'high') },
];

function drawScaled(source, side, quality) {
  const canvas = new OffscreenCanvas(side, side);
  const context = canvas.getContext('2d', { willReadFrequently: true });
  context.imageSmoothingEnabled = quality !== null;
  if (quality) context.imageSmoothingQuality = quality;
  context.drawImage(source, 0, 0, side, side);
  return context.getImageData(0, 0, side, side).data;
}

async function resized(source, side, quality) {
  const bitmap = await createImageBitmap(source, { resizeWidth: side, resizeHeight: side, resizeQuality: quality });
  const data = drawScaled(bitmap, side, null);
  bitmap.close();
  return data;
}

function figureText(value, digits) {
  return value === null || value === undefined ? '–' : value.toFixed(digits);
}

// The gamma the browser's scalers are judged at, whatever the page shows:
// sRGB's, as Ringtide judge uses, the images scalers are made for.
const JudgeGamma = '2.2';

function aliasText(figures) {
  return figures.alias_tiles === 0 ? 'no false rings possible' : figureText(figures.alias, 3);
}

async function judgeBrowser(status) {
  const gamma = JudgeGamma;
  const body = document.querySelector('#scaler-table tbody');
  const summaries = document.getElementById('scaler-summary');
  body.replaceChildren();
  summaries.replaceChildren();
  document.getElementById('scaler-results').hidden = false;
  document.documentElement.dataset.judge = 'running';
  const source = patternCanvas(gamma);
  const description = describePattern(JudgeSide, JudgeSide, gamma);
  for (const factor of [0.6, 1.7]) {
    const side = Math.round(JudgeSide * factor);
    for (const scaler of scalers) {
      status.textContent = `Measuring ${scaler.name} at ${factor}…`;
      await nextFrame();
      const row = body.insertRow();
      const cells = [scaler.name, `${JudgeSide} → ${side}`];
      let summary;
      try {
        const { channels, samples } = samplesOf(await scaler.scale(source, side), side, side);
        const image = { width: side, height: side, channels, maxValue: 255, samples, texts: [description], format: 'PNG', lossy: false };
        const figures = JSON.parse(analyzeImage(image, `${scaler.name} ${side}`).json);
        cells.push(figures.mtf50.horizontal === null && figures.mtf50.horizontal_stays_above
          ? 'stays above half' : figureText(figures.mtf50.horizontal, 3));
        cells.push(aliasText(figures), figures.gamma.verdict === 'gamma' ? 'gamma-encoded values'
          : figures.gamma.verdict === 'linear' ? 'linear light' : figures.gamma.verdict === 'withheld' ? 'withheld'
          : 'undetermined');
        summary = figures.summary;
      } catch (error) {
        cells.push('–', '–', '–');
        summary = error.message;
      }
      for (const text of cells) row.insertCell().textContent = text;
      // One line per scaler, from its reduction, where the scalers part.
      if (factor < 1) {
        const item = document.createElement('li');
        item.textContent = `${scaler.name}: ${summary}`;
        summaries.append(item);
      }
    }
  }
  status.textContent = `The browser's scalers measured on the ${JudgeSide} x ${JudgeSide} pattern at gamma ${gamma}, `
    + 'as Ringtide judge measures them: the gamma of the sRGB images scalers are made for, whatever gamma the page shows.';
  document.documentElement.dataset.judge = 'done';
}

export function setUpAnalysis() {
  const status = document.getElementById('analysis-status');
  const input = document.getElementById('image-file');
  const zone = document.getElementById('drop-zone');
  input.addEventListener('change', () => {
    if (input.files.length > 0) measureFile(input.files[0], status);
  });
  zone.addEventListener('dragover', (event) => {
    event.preventDefault();
    zone.classList.add('over');
  });
  zone.addEventListener('dragleave', () => zone.classList.remove('over'));
  zone.addEventListener('drop', (event) => {
    event.preventDefault();
    zone.classList.remove('over');
    const file = event.dataTransfer.files[0];
    if (file) measureFile(file, status);
  });
  document.getElementById('judge-browser').addEventListener('click', () => judgeBrowser(status));
}
