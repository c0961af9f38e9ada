#include "shell/url/punycode.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace shell::url::detail {

namespace {

// RFC 3492, 5. Parameter values for Punycode.
constexpr std::uint32_t BASE = 36;
constexpr std::uint32_t TMIN = 1;
constexpr std::uint32_t TMAX = 26;
constexpr std::uint32_t SKEW = 38;
constexpr std::uint32_t DAMP = 700;
constexpr std::uint32_t INITIAL_BIAS = 72;
constexpr std::uint32_t INITIAL_N = 0x80;
constexpr std::uint64_t MAXINT = 0xFFFFFFFF;

// RFC 3492, 6.1. Bias adaptation function.
std::uint32_t adapt(std::uint64_t delta, std::uint64_t numpoints, bool firsttime) {
  delta = firsttime ? delta / DAMP : delta / 2;
  delta += delta / numpoints;
  std::uint32_t k = 0;
  while (delta > ((BASE - TMIN) * TMAX) / 2) {
    delta /= BASE - TMIN;
    k += BASE;
  }
  return static_cast<std::uint32_t>(k + (BASE - TMIN + 1) * delta / (delta + SKEW));
}

std::uint32_t threshold(std::uint32_t k, std::uint32_t bias) {
  if (k <= bias) return TMIN;
  if (k >= bias + TMAX) return TMAX;
  return k - bias;
}

char encode_digit(std::uint32_t d) {
  return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26));
}

std::uint32_t decode_digit(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0') + 26;
  if (c >= 'a' && c <= 'z') return static_cast<std::uint32_t>(c - 'a');
  if (c >= 'A' && c <= 'Z') return static_cast<std::uint32_t>(c - 'A');
  return BASE;
}

// A Fenwick tree of counts over positions. The straightforward algorithms
// of RFC 3492 rescan the label for every code point they place (the encoder)
// or shift the output on every insertion (the decoder); both are quadratic,
// and a host may be a single label of hundreds of thousands of code points.
// Counting positions with this tree makes each step logarithmic.
struct PositionCounts {
  std::vector<std::uint32_t> tree;  // 1-based

  explicit PositionCounts(std::size_t size, bool full) : tree(size + 1, 0) {
    if (!full) return;
    // Every position holds 1: node i covers lowbit(i) positions.
    for (std::size_t i = 1; i <= size; ++i) tree[i] = static_cast<std::uint32_t>(i & (~i + 1));
  }

  void add(std::size_t position, int amount) {
    for (std::size_t i = position + 1; i < tree.size(); i += i & (~i + 1)) {
      tree[i] = static_cast<std::uint32_t>(static_cast<int>(tree[i]) + amount);
    }
  }

  // The sum over positions [0, end).
  std::uint64_t before(std::size_t end) const {
    std::uint64_t sum = 0;
    for (std::size_t i = end; i > 0; i -= i & (~i + 1)) sum += tree[i];
    return sum;
  }

  // The position of the (rank + 1)-th counted position; rank is below the
  // total.
  std::size_t find(std::uint64_t rank) const {
    std::size_t position = 0;
    std::size_t step = 1;
    while (step * 2 < tree.size()) step *= 2;
    for (; step > 0; step /= 2) {
      if (position + step < tree.size() && tree[position + step] <= rank) {
        position += step;
        rank -= tree[position];
      }
    }
    // The tree is 1-based, so the last node passed is the slot before the
    // one sought; as a 0-based slot that is the same number.
    return position;
  }
};

}  // namespace

// RFC 3492, 6.3. Encoding procedure. The inner scan over the whole input,
// which counts the code points below n before each occurrence of n, is
// replaced by range counts over the positions already handled.
std::optional<std::string> punycode_encode(std::u32string_view input) {
  std::string output;
  std::vector<std::pair<char32_t, std::size_t>> pending;
  PositionCounts handled(input.size(), false);
  for (std::size_t j = 0; j < input.size(); ++j) {
    if (input[j] < INITIAL_N) {
      output += static_cast<char>(input[j]);
      handled.add(j, 1);
    } else {
      pending.emplace_back(input[j], j);
    }
  }
  std::sort(pending.begin(), pending.end());

  std::uint64_t n = INITIAL_N;
  std::uint64_t delta = 0;
  std::uint32_t bias = INITIAL_BIAS;
  const std::uint64_t b = output.size();
  std::uint64_t h = b;
  if (b > 0) output += '-';

  for (std::size_t group = 0; group < pending.size();) {
    const std::uint64_t m = pending[group].first;
    delta += (m - n) * (h + 1);
    if (delta > MAXINT) return std::nullopt;
    n = m;
    std::size_t end = group;
    std::size_t previous = 0;  // one past the last occurrence placed so far
    for (; end < pending.size() && pending[end].first == m; ++end) {
      const std::size_t position = pending[end].second;
      delta += handled.before(position) - handled.before(previous);
      if (delta > MAXINT) return std::nullopt;
      // Output delta as a generalized variable-length integer.
      std::uint64_t q = delta;
      for (std::uint32_t k = BASE;; k += BASE) {
        const std::uint32_t t = threshold(k, bias);
        if (q < t) break;
        output += encode_digit(static_cast<std::uint32_t>(t + (q - t) % (BASE - t)));
        q = (q - t) / (BASE - t);
      }
      output += encode_digit(static_cast<std::uint32_t>(q));
      bias = adapt(delta, h + 1, h == b);
      delta = 0;
      ++h;
      previous = position + 1;
    }
    delta += handled.before(input.size()) - handled.before(previous);
    for (std::size_t i = group; i < end; ++i) handled.add(pending[i].second, 1);
    group = end;
    ++delta;
    ++n;
    if (delta > MAXINT) return std::nullopt;
  }
  return output;
}

// RFC 3492, 6.2. Decoding procedure. The insertions are recorded as they
// are decoded and placed afterwards: walking them from the last to the
// first, each one takes the free slot of its rank among those still free.
std::optional<std::u32string> punycode_decode(std::string_view input) {
  const std::size_t delimiter = input.rfind('-');
  const std::size_t b = delimiter == std::string_view::npos ? 0 : delimiter;
  for (std::size_t j = 0; j < b; ++j) {
    if (static_cast<unsigned char>(input[j]) >= INITIAL_N) return std::nullopt;
  }

  std::vector<std::pair<char32_t, std::uint32_t>> insertions;  // code point, index at insertion
  std::uint64_t n = INITIAL_N;
  std::uint64_t i = 0;
  std::uint32_t bias = INITIAL_BIAS;
  for (std::size_t in = b > 0 ? b + 1 : 0; in < input.size();) {
    const std::uint64_t oldi = i;
    std::uint64_t w = 1;
    for (std::uint32_t k = BASE;; k += BASE) {
      if (in >= input.size()) return std::nullopt;
      const std::uint32_t digit = decode_digit(input[in++]);
      if (digit >= BASE) return std::nullopt;
      if (digit > (MAXINT - i) / w) return std::nullopt;
      i += digit * w;
      const std::uint32_t t = threshold(k, bias);
      if (digit < t) break;
      if (w > MAXINT / (BASE - t)) return std::nullopt;
      w *= BASE - t;
    }
    const std::uint64_t out = b + insertions.size() + 1;
    bias = adapt(i - oldi, out, oldi == 0);
    if (i / out > MAXINT - n) return std::nullopt;
    n += i / out;
    i %= out;
    // Beyond RFC 3492, which speaks of integers: the result must be text.
    if (n > 0x10FFFF) return std::nullopt;
    insertions.emplace_back(static_cast<char32_t>(n), static_cast<std::uint32_t>(i));
    ++i;
  }

  const std::size_t total = b + insertions.size();
  std::u32string output(total, U'\0');
  std::vector<bool> taken(total, false);
  PositionCounts free_slots(total, true);
  for (auto it = insertions.rbegin(); it != insertions.rend(); ++it) {
    const std::size_t slot = free_slots.find(it->second);
    output[slot] = it->first;
    taken[slot] = true;
    free_slots.add(slot, -1);
  }
  // The basic code points keep their order in the slots left over.
  std::size_t next_basic = 0;
  for (std::size_t slot = 0; slot < total; ++slot) {
    if (!taken[slot]) output[slot] = static_cast<unsigned char>(input[next_basic++]);
  }
  return output;
}

}  // namespace shell::url::detail
