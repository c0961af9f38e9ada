// A small seedable random generator (mulberry32) shared by the URL tests and
// the URL benchmark: fast, and the same sequence on every machine, so a
// generated corpus is the same on every run.
export function makeRandom(state) {
  const random = () => {
    state = (state + 0x6d2b79f5) | 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const pick = (list) => list[Math.floor(random() * list.length)];
  return { random, pick };
}
