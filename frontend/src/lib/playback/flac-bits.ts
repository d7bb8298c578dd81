// The bits of one FLAC frame, read most significant first. Reading past the frame's audio (its
// CRC-16 and beyond) throws FlacFormatError.
import { FlacFormatError } from './flac-frames';

export class BitReader {
  /** The next bit to read, counted from the start of `bytes`. */
  private bit: number;
  /** The first bit past the audio. */
  private readonly limit: number;

  constructor(
    private readonly bytes: Uint8Array,
    from: number,
    to: number,
  ) {
    this.bit = from * 8;
    this.limit = to * 8;
  }

  /** `count` (0–32) bits as an unsigned number. */
  bits(count: number): number {
    if (count > 24) return this.bits(count - 16) * 65536 + this.bits(16);
    const at = this.bit;
    const end = at + count;
    if (end > this.limit) throw new FlacFormatError();
    const bytes = this.bytes;
    let byte = at >>> 3;
    let value = bytes[byte] & (0xff >> (at & 7));
    let have = 8 - (at & 7);
    while (have < count) {
      value = (value << 8) | bytes[++byte];
      have += 8;
    }
    this.bit = end;
    return value >>> (have - count);
  }

  /** `count` (0–32) bits as a two's complement number. */
  signed(count: number): number {
    if (count === 0) return 0;
    const value = this.bits(count);
    const top = 2 ** (count - 1);
    return value >= top ? value - 2 * top : value;
  }

  /** The number of 0 bits before the next 1 bit, which is read too. */
  unary(): number {
    const bytes = this.bytes;
    const at = this.bit;
    let byte = at >>> 3;
    let zeros = 0;
    let next = (bytes[byte] << (at & 7)) & 0xff;
    if (next === 0) {
      zeros = 8 - (at & 7);
      const last = (this.limit - 1) >>> 3;
      while (++byte <= last && bytes[byte] === 0) zeros += 8;
      if (byte > last) throw new FlacFormatError();
      next = bytes[byte];
    }
    zeros += Math.clz32(next) - 24;
    const end = at + zeros + 1;
    if (end > this.limit) throw new FlacFormatError();
    this.bit = end;
    return zeros;
  }

  /** Rice-coded signed values with parameter `k` into `out` [from, to). */
  rice(out: Int32Array, from: number, to: number, k: number): void {
    const bytes = this.bytes;
    let bit = this.bit;
    for (let i = from; i < to; i++) {
      // Most values fit in the 25 or more bits of the 32 read here from the current byte.
      const byte = bit >>> 3;
      const window = ((bytes[byte] << 24) | (bytes[byte + 1] << 16) | (bytes[byte + 2] << 8) | bytes[byte + 3]) << (bit & 7);
      const zeros = Math.clz32(window);
      if (zeros + 1 + k <= 25) {
        const folded = (zeros << k) | (k === 0 ? 0 : (window << (zeros + 1)) >>> (32 - k));
        out[i] = (folded >>> 1) ^ -(folded & 1);
        bit += zeros + 1 + k;
      } else {
        this.bit = bit;
        const high = this.unary();
        const folded = high * 2 ** k + this.bits(k);
        if (folded > 0xffffffff) throw new FlacFormatError(); // wider than any residual
        out[i] = folded % 2 ? -(folded + 1) / 2 : folded / 2;
        bit = this.bit;
      }
    }
    if (bit > this.limit) throw new FlacFormatError();
    this.bit = bit;
  }

  /** Skips to the next byte boundary; answers whether the audio ends there. */
  alignedAtEnd(): boolean {
    this.bit = Math.ceil(this.bit / 8) * 8;
    return this.bit === this.limit;
  }
}
