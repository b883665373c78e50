// An 8-bit grey PNG with the pattern's description, laid out as the program's own writer does.
//
// Signature, IHDR (grey, 8 bits), one tEXt chunk with the keyword Comment,
// IDAT with each row behind filter type 0, IEND; no gamma, chromaticity or
// colour profile chunk, so that a viewer shows each value as it is. The
// browser's own deflate (CompressionStream "deflate" is the zlib format PNG
// asks for) compresses the rows.

const crcTable = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

// The running CRC-32 of PNG chunks, before its final inversion.
export function crc32(bytes, crc = 0xffffffff) {
  for (const b of bytes) crc = crcTable[(crc ^ b) & 0xff] ^ (crc >>> 8);
  return crc;
}

function chunk(type, data) {
  const out = new Uint8Array(12 + data.length);
  const view = new DataView(out.buffer);
  view.setUint32(0, data.length);
  for (let i = 0; i < 4; i++) out[4 + i] = type.charCodeAt(i);
  out.set(data, 8);
  view.setUint32(8 + data.length, (crc32(out.subarray(4, 8 + data.length)) ^ 0xffffffff) >>> 0);
  return out;
}

async function deflate(bytes) {
  const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream('deflate'));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

// A Blob holding the PNG of width x height grey bytes (top row first) with
// text, one line of printable ASCII, as its Comment.
export async function greyPng(width, height, pixels, text) {
  if (!/^[\x20-\x7e]*$/.test(text)) throw new Error("An image's text must be one line of printable ASCII");
  const header = new Uint8Array(13);
  const view = new DataView(header.buffer);
  view.setUint32(0, width);
  view.setUint32(4, height);
  header[8] = 8;  // bits per sample; colour type 0 (grey), deflate, no filtering method, no interlace
  const rows = new Uint8Array((width + 1) * height);
  for (let r = 0; r < height; r++) rows.set(pixels.subarray(r * width, (r + 1) * width), r * (width + 1) + 1);
  const parts = [new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', header)];
  if (text) parts.push(chunk('tEXt', new TextEncoder().encode('Comment\0' + text)));
  parts.push(chunk('IDAT', await deflate(rows)), chunk('IEND', new Uint8Array(0)));
  return new Blob(parts, { type: 'image/png' });
}
