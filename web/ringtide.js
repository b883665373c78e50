// The WebAssembly module's functions in JavaScript terms: the pattern's bytes, its description, the analysis.
import createRingtide from './ringtide-wasm.js';

const module = await createRingtide();

// The gamma items as the program numbers them; "none" is no item.
export const GammaItems = ['0.67', '1.0', '1.5', '2.2'];
export const MinSide = 5;
export const MaxSide = 8192;

export function gammaIndex(gammaText) {
  return GammaItems.indexOf(gammaText);
}

// The width x height pattern's grey bytes, top row first: a copy the caller owns.
export function patternBytes(width, height, gammaText) {
  const at = module._RingtidePattern(width, height, gammaIndex(gammaText));
  if (at === 0) throw new RangeError(`A pattern's sides are ${MinSide} to ${MaxSide} pixels, not ${width} x ${height}`);
  return module.HEAPU8.slice(at, at + width * height);
}

// The same pattern as an ImageData for a canvas. It lies in the module's
// memory: draw it at once, before the next call into the module.
export function patternImage(width, height, gammaText) {
  const at = module._RingtidePatternRgba(width, height, gammaIndex(gammaText));
  if (at === 0) throw new RangeError(`A pattern's sides are ${MinSide} to ${MaxSide} pixels, not ${width} x ${height}`);
  return new ImageData(new Uint8ClampedArray(module.HEAPU8.buffer, at, width * height * 4), width, height);
}

// "Ringtide ring pattern, W x H pixels, gamma G".
export function describePattern(width, height, gammaText) {
  return module.UTF8ToString(module._RingtideDescription(width, height, gammaIndex(gammaText)));
}

function withString(text, use) {
  const bytes = new TextEncoder().encode(text + '\0');
  const at = module._malloc(bytes.length);
  try {
    module.HEAPU8.set(bytes, at);
    return use(at);
  } finally {
    module._free(at);
  }
}

// Measures an image as `Ringtide analyze` does. image: {width, height,
// channels (1 or 3), maxValue, samples (Uint16Array, interleaved), texts (the
// file's comments), format, lossy}. Returns {json, text, svg}; throws an
// Error with the analysis's reason when the image is not the pattern.
export function analyzeImage(image, fileName) {
  const samples = image.samples;
  const samplesAt = module._malloc(samples.length * 2);
  try {
    module.HEAPU16.set(samples, samplesAt / 2);
    const texts = image.texts.map((t) => t.replaceAll('\0', ' ')).join('\0');
    const ok = withString(texts, (textsAt) =>
      withString(fileName, (nameAt) =>
        withString(image.format, (formatAt) =>
          module._RingtideAnalyze(image.width, image.height, image.channels, image.maxValue, samplesAt,
                                  textsAt, image.texts.length, nameAt, formatAt, image.lossy ? 1 : 0))));
    if (!ok) throw new Error(module.UTF8ToString(module._RingtideReportError()));
    return {
      json: module.UTF8ToString(module._RingtideReportJson()),
      text: module.UTF8ToString(module._RingtideReportText()),
      svg: module.UTF8ToString(module._RingtideReportSvg()),
    };
  } finally {
    module._free(samplesAt);
  }
}
