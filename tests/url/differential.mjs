// Compares the URL parser, through the url-probe harness, with Node's URL
// and URLSearchParams classes over a generated corpus: URLs built from
// pieces where parsers often go wrong, mutations of them, relative
// references against bases, and form-urlencoded strings. The corpus comes
// from a generator with a fixed starting state, so every run checks the same inputs.
//
//   node differential.mjs <url-probe> [url-count]
import { spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { domainToASCII } from 'node:url';

import { makeRandom } from './random.mjs';

// Node's own punycode module, only to recognise one of its URL class's
// deviations below; it is deprecated, so its warning is silenced.
process.noDeprecation = true;
const punycode = createRequire(import.meta.url)('punycode');

const probe = process.argv[2];
const urlCount = Number(process.argv[3] ?? 100000);
if (!probe) {
  console.error('usage: differential.mjs <url-probe> [url-count]');
  process.exit(2);
}

const { random, pick } = makeRandom(0x5eed2024);
const chance = (p) => random() < p;
const repeat = (min, max, make) => {
  let out = '';
  const n = min + Math.floor(random() * (max - min + 1));
  for (let i = 0; i < n; i++) out += make();
  return out;
};

const SCHEMES = ['http', 'https', 'HTTP', 'hTtPs', 'ws', 'wss', 'ftp', 'file', 'FILE', 'sc', 'quillory',
  'QuilLory', 'mailto', 'javascript', 'blob', 'data', 'a+b-c.d', '1x', '', 'ht\ttp', 'about'];
const AFTER_SCHEME = [':', '://', '://', '://', ':/', ':\\\\', ':///', ':\\/', '://\\', ':////', ':/\\', ''];
const USERINFO = ['', '', '', 'u@', 'u:p@', ':@', '@', 'u:@', ':p@', 'a@b@', 'ü:ß@', 'u%40:p%3a@',
  'a b:c"d@', 'u:p:q@', '[]@', 'u\\v@', 'a/b@', 'x^y|z@'];
// Hosts in left-to-right scripts: for hosts with right-to-left labels Node
// applies a looser bidi rule than UTS #46 asks for (see the unit tests).
const HOSTS = ['example.com', 'EXAMPLE.com', 'a.b.c', 'localhost', 'LOCALHOST', '127.0.0.1', '0x7f.1',
  '0177.0.0.1', '2130706433', '1.2.3', '1.2.3.4.5', '256.0.0.1', '0x100000000', '1.0x', 'foo.09', '09',
  '1.2.3.4.', '1.2.3.4..', '[::1]', '[1:2::3]', '[::ffff:1.2.3.4]', '[1:2:3:4:5:6:7:8]', '[::1.2.3.4.5]',
  '[:::]', '[g::]', '[1::2::3]', '[0:0:0:0:0:0:0:0]', '[1:0:0:2:0:0:0:3]', '[FEDC:BA98::3210]',
  'bücher.de', '☃.net', 'xn--n3h.net', 'XN--BCHER-KVA.de', 'Ａｂｃ．com', 'a。b', 'faß.de', 'ab--c.com',
  '-a-.com', 'ü-.com', 'ab--ü.com', '%41.com', '%c3%bc.com', '%ff.com', 'a%20b', 'a b', 'a<b', 'a^b',
  'a|b', 'a%b', 'a..b', 'a.', '.', '', 'C|', 'c:', 'xn--', 'xn--a', 'xn--a.com', 'host_name', 'ex*ample',
  '\u00ad', 'a\u200db', 'a\u200cb', 'ＸＮ--n3h.net', '日本.jp', 'ελληνικά.gr', 'пример.рф', '1.2.3.0x', '0x',
  '00', '4294967295', '4294967296', '[', ']', 'h:', 'ß.ς.σ', 'ǅ.com', 'ⓐ.com', '①.com', '⒈.com',
  'a\u0300.com', '\u0300a.com', 'Ⅻ.com', 'ﬁ.com', 'x\u00A0y', 'a\uFF0Eb', 'a%2Eb', '%2E', 'a%00b',
  'xn--ls8h', '💩.la', 'a'.repeat(70) + '.com', 'é'.repeat(70) + '.com', '０x７f.1',
  // ASCII domains that UTS #46 rejects, and code points whose IDNA status
  // changed after Unicode 15.
  'a.b.c.xn--pokxncvks', 'a.b.c.XN--pokxncvks', 'xn--abc-', '1a.xn--4db', 'XN--.com', 'Ⴀ.ge', 'straẞe.de',
  'Ӏ.ru', 'Ⅎ.com', 'a\u180eb.com', 'a\uffa0b.com', 'x\u{2F868}.com', '\u{16D43}.com', '\u{1E5D0}.com'];
const PORTS = ['', '', '', ':', ':80', ':443', ':0', ':080', ':65535', ':65536', ':99999999999', ':8a',
  ':21', ':-1', ':00000000000000000443'];
const SEGMENTS = ['a', 'b', 'abc', '..', '.', '%2e', '%2E%2e', '.%2e', '%2e.', 'C:', 'C|', 'c|', 'ä', '%zz',
  '%41', 'a b', 'a"b', '<>', '{}', '`', '^', '|', '', "'", '\u0000', '\u001f', '\u007f', '日本', '%00',
  'é', 'a;b=c', '\t', '\n', '[]', '~!$&()*+,;=:@', '%', 'xn--a', '\u{1F600}', '\uFFFD'];
const QUERIES = ['', '', '?', '?a=b', "?'", '?a b', '?"<>`', '?ä', '?#', '?%zz', '??', '?{}', '?a=1&b=2',
  '?\u0000', '?\u007f', '?^|'];
const FRAGMENTS = ['', '', '#', '#a', '#a b', '#<>`"', '#ä', '##', '#?', '#\u007f', '#{}', '#%zz'];
const SPACE = ['', '', '', '', ' ', '\t', '\n', '\u0001', '  \t\n ', '\u001f', '\r\n'];
const MUTATION_CHARS = [...'/\\?#@:.%[]|^ \t\n"\'<>`{}0123456789aAzZ', 'ä', '日', '\u0000', '\u007f', '\u200d',
  '\u3002', '\uff0e', '\u{1F600}'];

function path() {
  let out = '';
  const n = Math.floor(random() * 5);
  for (let i = 0; i < n; i++) out += (chance(0.8) ? '/' : '\\') + pick(SEGMENTS);
  return out;
}

function generatedUrl() {
  return pick(SPACE) + pick(SCHEMES) + pick(AFTER_SCHEME) + pick(USERINFO) + pick(HOSTS) + pick(PORTS) +
    path() + pick(QUERIES) + pick(FRAGMENTS) + pick(SPACE);
}

// Opaque paths and other shapes that the template above rarely makes.
function opaqueUrl() {
  return pick(['sc', 'mailto', 'javascript', 'data', 'blob', 'urn']) + ':' +
    repeat(0, 6, () => pick([...SEGMENTS, ' ', '  ', '/', 'https://a.com/x', 'http://[::1]:8/'])) +
    pick(QUERIES) + pick(FRAGMENTS);
}

function mutate(text) {
  const chars = [...text];
  const edits = 1 + Math.floor(random() * 3);
  for (let i = 0; i < edits; i++) {
    const at = Math.floor(random() * (chars.length + 1));
    const kind = random();
    if (kind < 0.45) chars.splice(at, 0, pick(MUTATION_CHARS));
    else if (kind < 0.75) chars.splice(at, 1);
    else if (kind < 0.9) chars.splice(at, 0, ...chars.slice(at, at + 1 + Math.floor(random() * 4)));
    else if (chars[at] !== undefined) {
      const c = chars[at];
      chars[at] = c === c.toUpperCase() ? c.toLowerCase() : c.toUpperCase();
    }
  }
  return chars.join('');
}

const RELATIVE = ['', '?x', '#y', '.', '..', './', '../a', '../../../x', '/p', '//h/p', '\\\\h\\p', '\\p',
  'a/b', 'C|/x', '/C:/y', 'D|', 'C|', '/C|', 'file:z', 'file:/z', 'file://h', 'http:x', 'https:x',
  'sc:x', '//', '///', '?', '#', 'a?b#c', ' x ', '%2e%2e/x', '.%2E/x', 'x:y', 'ä', '//ä/', '//[::1]',
  '//u@h:1', 'mailto:x', '/.//p', '/..//p'];
const BASES = ['http://a/b/c/d;p?q', 'http://u:p@h:8080/a/b?q#f', 'https://Example.com/x/', 'file:///C:/a/b',
  'file://host/a/b', 'file:///', 'file:///a/b?q', 'sc://h/a/b', 'sc:/a/b', 'sc:opaque', 'sc:opaque?q#f',
  'about:blank', 'http://[::1]:8080/x?y#z', 'ws://h/', 'blob:https://a.com/x', 'sc://h', 'sc:/', 'sc:'];

// Node 20 follows an older revision of the Standard in one place: in an
// opaque path, a space that comes right before "?" or "#" is now
// percent-encoded. The expected values are brought up to date here.
function updateOpaqueSpace(expected) {
  if (expected.failure || expected.host !== '' || expected.pathname.startsWith('/')) return expected;
  const head = expected.protocol + expected.pathname;
  const next = expected.href[head.length];
  if (!expected.href.startsWith(head) || (next !== '?' && next !== '#') || !expected.pathname.endsWith(' ')) {
    return expected;
  }
  const pathname = expected.pathname.slice(0, -1) + '%20';
  return { ...expected, pathname, href: expected.protocol + pathname + expected.href.slice(head.length) };
}

// Node 20 also predates "^" joining the path percent-encode set: a "^" in
// a path that is not opaque is now written "%5E". A path ends at the first
// "?" or "#" of the href, since neither can stand before it unescaped.
function updatePathCaret(expected) {
  if (expected.failure || !expected.pathname.startsWith('/') || !expected.pathname.includes('^')) {
    return expected;
  }
  const stop = expected.href.search(/[?#]/);
  const end = stop === -1 ? expected.href.length : stop;
  const start = end - expected.pathname.length;
  if (expected.href.slice(start, end) !== expected.pathname) return expected;
  const pathname = expected.pathname.replaceAll('^', '%5E');
  return { ...expected, pathname, href: expected.href.slice(0, start) + pathname + expected.href.slice(end) };
}

const KEYS = ['href', 'origin', 'protocol', 'username', 'password', 'host', 'hostname', 'port', 'pathname',
  'search', 'hash'];

function nodeUrl(input, base) {
  try {
    const url = base === null ? new URL(input) : new URL(input, base);
    const out = {};
    for (const key of KEYS) out[key] = url[key];
    return updatePathCaret(updateOpaqueSpace(out));
  } catch {
    return { failure: true };
  }
}

const FORM_PIECES = ['a', 'b', '=', '=', '&', '&', '+', '%', '%2', '%41', '%zz', '%C3%A4', '%C3', '%FF', '%E2%82',
  '%F0%9F%98%80', 'ä', '日', 'b=c', ' ', '%20', '%2B', '%26', '%3D', '==', '\u0000', '?', '#', '%ED%A0%80',
  '%C0%AF', '\u{1F600}'];

const cases = [];
const generated = [];
for (let i = 0; i < urlCount; i++) {
  const kind = random();
  let input;
  let base = null;
  if (kind < 0.4) {
    input = generatedUrl();
    generated.push(input);
  } else if (kind < 0.5) {
    input = opaqueUrl();
  } else if (kind < 0.75 && generated.length > 0) {
    input = mutate(pick(generated));
  } else {
    input = chance(0.7) ? pick(RELATIVE) : mutate(pick(RELATIVE) + path());
    base = chance(0.5) || generated.length === 0 ? pick(BASES) : pick(generated);
  }
  cases.push({ request: { input, base }, expected: nodeUrl(input, base) });
}
for (let i = 0; i < urlCount / 10; i++) {
  const text = repeat(0, 8, () => pick(FORM_PIECES));
  // URLSearchParams drops one leading "?", which the form parser keeps.
  // Node 20 garbles raw non-ASCII text next to escapes that are not UTF-8,
  // so it is given the same bytes percent-encoded, which the form parser
  // decodes to the same result.
  const ascii = text.replace(/[^\u0000-\u007f]+/gu, (run) => encodeURIComponent(run));
  const pairs = [...new URLSearchParams('?' + ascii)];
  cases.push({ request: { urlencoded: text }, expected: { pairs } });
}

// Every base is also parsed on its own, for the deviations that come from
// a base.
const bases = [...new Set(cases.filter((c) => c.request.base != null).map((c) => c.request.base))];
const requests = [...cases.map((c) => c.request), ...bases.map((base) => ({ input: base, base: null }))];
const run = spawnSync(probe, {
  input: requests.map((request) => JSON.stringify(request)).join('\n') + '\n',
  maxBuffer: 1 << 30,
});
if (run.status !== 0) {
  console.error(`url-probe ended with status ${run.status} (signal ${run.signal})`);
  console.error(run.stderr.toString());
  process.exit(1);
}
const lines = run.stdout.toString().split('\n');
const baseResults = new Map(bases.map((base, i) => [base, JSON.parse(lines[cases.length + i] ?? '{"missing":true}')]));

const canonical = (value) => JSON.stringify(value, Object.keys(value).sort());
const sameExcept = (a, b, keys) => KEYS.every((key) => keys.includes(key) || a[key] === b[key]);
// True when deleting one `char` from `longer` gives `shorter`.
function oneMore(longer, shorter, char) {
  if (longer.length !== shorter.length + 1) return false;
  for (let i = 0; i < longer.length; i++) {
    if (longer[i] === char && longer.slice(0, i) + longer.slice(i + 1) === shorter) return true;
  }
  return false;
}
// The input as the parser sees it: no leading or trailing C0 control or
// space, no tab or newline.
const cleaned = (input) => input.replace(/^[\u0000-\u0020]+|[\u0000-\u0020]+$/g, '').replace(/[\t\n\r]/g, '');

// Node 20's URL class departs from the Standard in a few places. Each
// disagreement is matched against them exactly; one that matches none is a
// fault of ours. The unit tests hold the Standard's answer for each.
const DOUBLE_DOT = /(^|[\/\\])(\.|%2e)(\.|%2e)([\/\\?#]|$)/i;

// Code points whose IDNA status changed after Unicode 15, which Node's
// data follows, each with what that older data takes in its place: the
// target of a new mapping, nothing for a newly ignored code point, and for
// a newly assigned letter a stand-in letter of the same direction.
const NEWER_IDNA = new Map([['\u10a0', '\u2d00'], ['\u1e9e', '\u00df'], ['\u04c0', '\u04cf'], ['\u2132', '\u214e'],
  ['\u180e', ''], ['\uffa0', ''], ['\u{2f868}', '\u36fc'], ['\u{16d43}', '\ua641'], ['\u{1e5d0}', '\ua643']]);
const olderIdna = (text) => [...text].map((c) => NEWER_IDNA.get(c) ?? c).join('');
const unicodeHost = (host) => host.split('.').map((label) => {
  if (!label.startsWith('xn--')) return label;
  try {
    return punycode.decode(label.slice(4));
  } catch {
    return label;
  }
}).join('.');

// A host that no generated URL holds, to stand in for one Node rejects.
const STAND_IN_HOST = 'stand-in.invalid';

// The href of `url` with its hostname replaced.
function withHostname(url, hostname) {
  const credentials = url.username || url.password ? `${url.username}${url.password ? `:${url.password}` : ''}@` : '';
  const head = `${url.protocol}//${credentials}`;
  if (!url.href.startsWith(head + url.hostname)) return null;
  return head + hostname + url.href.slice(head.length + url.hostname.length);
}

function nodeDeviation(request, expected, got) {
  if (!got.failure) {
    // An all-ASCII domain that UTS #46 rejects is kept, lower-cased; Node
    // still fails it. Node must reject the domain itself and agree on the
    // rest of the URL once the host is replaced.
    if (expected.failure && /^[\u0000-\u007f]*$/.test(got.hostname) &&
        got.hostname.split('.').some((label) => label.startsWith('xn--')) && domainToASCII(got.hostname) === '') {
      const href = withHostname(got, STAND_IN_HOST);
      const alt = href && nodeUrl(href, null);
      if (alt && !alt.failure && sameExcept(alt, got, ['href', 'origin', 'host', 'hostname'])) {
        return 'ASCII domain kept where UTS #46 rejects it';
      }
    }
    // IDNA data newer than Node's: with the changed code points given as
    // Node's data has them, Node finds the same host, and it agrees on the
    // rest of the URL once the host is replaced.
    const all = request.input + (request.base ?? '');
    if ([...NEWER_IDNA.keys()].some((c) => all.includes(c))) {
      const older = nodeUrl(olderIdna(request.input), request.base === null ? null : olderIdna(request.base));
      const href = withHostname(got, STAND_IN_HOST);
      const alt = href && nodeUrl(href, null);
      if (!older.failure && olderIdna(unicodeHost(got.hostname)) === unicodeHost(older.hostname) && alt &&
          !alt.failure && sameExcept(alt, got, ['href', 'origin', 'host', 'hostname'])) {
        return 'IDNA data of Unicode 16 and later';
      }
    }
    // A base that Node fails for one of the reasons above fails every
    // reference against it; with the base's host replaced, Node agrees.
    const ourBase = request.base === null ? undefined : baseResults.get(request.base);
    if (expected.failure && ourBase && !ourBase.failure) {
      const nodeBase = nodeUrl(request.base, null);
      const reason = nodeBase.failure && nodeDeviation({ input: request.base, base: null }, nodeBase, ourBase);
      const baseHref = reason && withHostname(ourBase, STAND_IN_HOST);
      const alt = baseHref && nodeUrl(request.input, baseHref);
      if (alt && !alt.failure && (alt.hostname === STAND_IN_HOST ? ourBase.hostname : alt.hostname) === got.hostname &&
          sameExcept(alt, got, ['href', 'origin', 'host', 'hostname'])) {
        return `${reason}, in the base`;
      }
    }
  }

  // An empty query copied from the base stays: the href keeps its "?",
  // which Node drops. Other deviations may come with it.
  if (!expected.failure && !got.failure && got.search === '' && request.base !== null &&
      got.href.split('#')[0].includes('?') && !expected.href.split('#')[0].includes('?') &&
      !cleaned(request.input).split('#')[0].includes('?')) {
    const at = expected.href.includes('#') ? expected.href.indexOf('#') : expected.href.length;
    const updated = { ...expected, href: expected.href.slice(0, at) + '?' + expected.href.slice(at) };
    if (canonical(updated) === canonical(got)) return 'empty query from the base';
    const other = nodeDeviation(request, updated, got);
    return other && `${other}, with an empty query from the base`;
  }
  // A path that is not opaque never keeps a "." or ".." segment; Node
  // skips their removal in some paths that hold a segment starting with
  // ".".
  if (!expected.failure && expected.pathname.startsWith('/') &&
      expected.pathname.split('/').some((segment) => /^(\.|%2e){1,2}$/i.test(segment))) {
    return 'dot segment left in the path';
  }
  // An ACE label must decode to something that is not all ASCII (UTS #46
  // since Unicode 15.1); Node accepts labels such as "xn--abc-".
  if (got.failure && !expected.failure && expected.hostname.split('.').some((label) => {
    if (!label.startsWith('xn--')) return false;
    try {
      return /^[\u0000-\u007f]*$/.test(punycode.decode(label.slice(4)));
    } catch {
      return true;
    }
  })) {
    return 'ACE label that decodes to ASCII';
  }
  if (expected.failure || got.failure) {
    // A relative reference against a base with an opaque path fails unless
    // it is only a fragment; Node accepts some with a query or fragment.
    const input = cleaned(request.input);
    if (got.failure && request.base !== null && !/^[a-zA-Z][a-zA-Z0-9+.-]*:/.test(input) &&
        !input.startsWith('#')) {
      const base = nodeUrl(request.base, null);
      if (!base.failure && !base.pathname.startsWith('/') && !base.href.startsWith(base.protocol + '//')) {
        return 'relative reference against an opaque path';
      }
    }
    return null;
  }
  // A ".." that leaves a non-special URL's path empty still appends an
  // empty segment: the path is "/", which Node drops.
  if (expected.pathname === '' && got.pathname === '/' && sameExcept(expected, got, ['href', 'pathname']) &&
      oneMore(got.href, expected.href, '/') &&
      [request.input, request.base ?? ''].some((text) => DOUBLE_DOT.test(cleaned(text)))) {
    return 'empty path after ".."';
  }
  // Only a first path segment of exactly a letter and ":" is a drive letter
  // that ".." and "/" keep; Node keeps longer segments that start like one.
  if (got.protocol === 'file:' && sameExcept(expected, got, ['href', 'pathname'])) {
    const first = /^\/[a-zA-Z][:|][^/]+/.exec(expected.pathname);
    const rest = expected.href.slice(expected.href.indexOf(expected.pathname) + expected.pathname.length);
    if (first && !got.pathname.startsWith(first[0]) && got.href === `file://${got.host}${got.pathname}${rest}`) {
      return 'drive-letter-like first segment';
    }
  }
  return null;
}

let failures = 0;
let accepted = 0;
const deviations = {};
cases.forEach((c, i) => {
  const got = lines[i] === undefined ? { missing: true } : JSON.parse(lines[i]);
  const expected = c.expected;
  if (!expected.failure && !expected.pairs) accepted++;
  const same = expected.pairs ? JSON.stringify(got.pairs) === JSON.stringify(expected.pairs)
    : canonical(got) === canonical(expected);
  if (same) return;
  const deviation = expected.pairs ? null : nodeDeviation(c.request, expected, got);
  if (deviation) {
    deviations[deviation] = (deviations[deviation] ?? 0) + 1;
    return;
  }
  failures++;
  if (failures <= 25) {
    console.log(`disagreement on ${JSON.stringify(c.request)}`);
    console.log(`  node: ${JSON.stringify(expected)}`);
    console.log(`  ours: ${JSON.stringify(got)}`);
  }
});
for (const [name, count] of Object.entries(deviations)) console.log(`known Node deviation "${name}": ${count}`);
console.log(`${cases.length} cases (${accepted} URLs that parse), ${failures} disagreements`);
process.exit(failures === 0 ? 0 : 1);
