// Parses the benchmark corpus with Node's URL class and prints its rate,
// then times the same very long hosts as bench-url.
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

function timeLongHost(name, host) {
  const input = `http://${host}/`;
  const start = process.hrtime.bigint();
  let result = 'parsed';
  try {
    new URL(input);
  } catch {
    result = 'failure';
  }
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  console.log(`node URL: ${name.padEnd(40)} ${seconds.toFixed(3).padStart(8)} s (${Buffer.byteLength(input)} bytes, ${result})`);
}

for (const labels of [160000, 320000, 640000]) timeLongHost(`"\u00e4." x ${labels} labels`, '\u00e4.'.repeat(labels) + 'a');
for (const length of [20000, 40000, 80000]) {
  let label = '';
  for (let i = 0; i < length; i++) label += String.fromCodePoint(0x4e00 + (i % 0x5000));
  timeLongHost(`one label of ${length} ideographs`, label);
}
for (const pairs of [50000, 100000, 200000]) timeLongHost(`"a" and ${pairs} mark pairs`, 'a' + '\u0301\u0316'.repeat(pairs));
