// Writes a corpus of realistic URLs for the URL benchmark, one per line as
// "input<TAB>base" (an empty base for absolute URLs): web addresses with
// paths and queries, deep links, and relative references with a base. The
// random generator starts from a fixed state, so every run measures the same corpus.
//
//   node corpus.mjs <file> [count]
import fs from 'node:fs';

import { makeRandom } from '../../tests/url/random.mjs';

const file = process.argv[2];
const count = Number(process.argv[3] ?? 200000);

const { random, pick } = makeRandom(0xbe4c11);
const word = () => pick(['docs', 'api', 'v2', 'users', 'articles', 'search', 'static', 'img', 'blog', '2024',
  'drafts', 'settings', 'profile', 'library', 'notes', 'chapter-7', 'index.html', 'app', 'login', 'assets']);
const id = () => Math.floor(random() * 1e9).toString(36);
const path = (n) => Array.from({ length: n }, () => (random() < 0.2 ? id() : word())).join('/');
const query = () => Array.from({ length: 1 + Math.floor(random() * 4) }, () =>
  pick(['utm_source=newsletter', `id=${id()}`, 'q=hello+world', 'page=2', 'lang=en-GB', `ref=${id()}`,
    'sort=desc', 'filter=%E2%9C%93', 'redirect=%2Fapp%2Fhome'])).join('&');
const host = () => pick(['www.example.com', 'quillory.app', 'www.quillory.app', 'docs.github.com',
  'en.wikipedia.org', 'cdn.jsdelivr.net', 'api.stripe.com', 'news.ycombinator.com', 'mail.google.com',
  'static.xx.fbcdn.net', 'localhost:8080', '192.168.1.20:3000']);

const lines = [];
for (let i = 0; i < count; i++) {
  const kind = random();
  if (kind < 0.55) {
    const url = `${pick(['https', 'https', 'http'])}://${host()}/${path(1 + Math.floor(random() * 5))}` +
      (random() < 0.6 ? `?${query()}` : '') + (random() < 0.15 ? `#${word()}` : '');
    lines.push(`${url}\t`);
  } else if (kind < 0.7) {
    lines.push(`${pick(['quillory', 'Quillory', 'mailto', 'tel'])}:${random() < 0.5 ? '//auth' : ''}?verifier=${id()}${id()}\t`);
  } else {
    const base = `https://${host()}/${path(2 + Math.floor(random() * 3))}${random() < 0.3 ? `?${query()}` : ''}`;
    const ref = pick([`../${path(2)}`, `./${word()}.png`, `/${path(3)}?${query()}`, `?${query()}`, `#${word()}`,
      `${word()}/${id()}`, `//${host()}/${path(1)}`, '../../..', '']);
    lines.push(`${ref}\t${base}`);
  }
}
fs.writeFileSync(file, lines.join('\n') + '\n');
