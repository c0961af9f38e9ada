// Parses the benchmark corpus with Node's URL class and prints its rate.
//   node node_bench.mjs <corpus> [rounds]
import fs from 'node:fs';

const entries = fs.readFileSync(process.argv[2], 'utf8').split('\n').filter((line) => line !== '')
  .map((line) => line.split('\t'));
const rounds = Number(process.argv[3] ?? 5);

let best = Infinity;
let parsed = 0;
for (let round = 0; round < rounds; round++) {
  parsed = 0;
  const start = process.hrtime.bigint();
  for (const [input, base] of entries) {
    try {
      const url = base === '' ? new URL(input) : new URL(input, base);
      parsed += url.href.length > 0 ? 1 : 0;
    } catch {
      // Counted as not parsed.
    }
  }
  best = Math.min(best, Number(process.hrtime.bigint() - start) / 1e9);
}
console.log(`node URL: ${Math.round(entries.length / best)} URLs/s (${entries.length} URLs, ${parsed} parsed, best of ${rounds})`);
