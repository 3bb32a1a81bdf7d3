// A small seeded generator, so that every run of the fuzzer can be replayed
// from its seed alone.

/** @param {number} seed */
export function generator(seed) {
  // mulberry32: 32 bits of state is plenty for choosing mutations.
  let state = seed >>> 0;
  const next = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const int = (below) => Math.floor(next() * below);
  return {
    next,
    int,
    /** a whole number from low to high inclusive */
    between: (low, high) => low + int(high - low + 1),
    pick: (list) => list[int(list.length)],
    chance: (p) => next() < p,
    bytes(length) {
      const out = new Uint8Array(length);
      for (let i = 0; i < length; i++) out[i] = int(256);
      return out;
    },
  };
}
