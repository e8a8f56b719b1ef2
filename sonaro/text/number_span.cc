/*
 * Walks the words from last to first and builds one span at a time, so the units come in before
 * the tens, hundreds and thousands. find_number_spans looks up each word's key in the dictionary's
 * tables and picks a transition; span_finder_t keeps the open span, the sum of its finished groups
 * and the overflow mark. A span ends with close, which adds the last group, and then emit, which
 * stores it. Only after that may idle or an open call follow, because these wipe the state.
 */
#include "sonaro/text/number_span.h"

#include <cmath>

#include "sonaro/core/hypo_text.h"
#include "sonaro/core/log.h"
#include "sonaro/core/text_constants.h"
#include "sonaro/text/transforms_dict.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

// The open span is cur together with value_ and too_large_. The output vector belongs to the
// caller and must outlive the finder.
class span_finder_t {
 public:
  explicit span_finder_t(std::vector<number_span_t>& out) : out_(out) {}

  number_span_t cur;

  // The group joins the value at its order; an order word without a group
  // counts once (a lone "thousand" is 1000).
  void close(int b) {
    // The last group is still outside value_ at this point: without this call 2025 would be stored
    // as 25.
    add_group();
    cur.begin = b;
  }
  void apply_order(int o) {
    cur.has_number = true;
    // The group read so far belongs to the previous order, so it is added before the order
    // changes. In 2025 the 25 is added at order 0, then the order becomes 3 and the 2 read next
    // counts as 2000.
    add_group();
    cur.group = 0;
    cur.group_class = 0;
    cur.order = o;
  }
  void combine(int32_t n) {
    cur.group += n;
    cur.has_number = true;
    // The class comes from the whole group, not from the new word: 5 and then 20 give 25, class 3.
    cur.group_class = number_class(cur.group);
  }
  void open_number(int32_t n, int k) {
    start(k);
    cur.group = n;
    cur.has_number = true;
    cur.group_class = number_class(n);
  }
  void open_order(int o, int k) {
    start(k);
    cur.has_number = true;
    cur.order = o;
  }
  void open_kind(int t, int k) {
    // has_number stays false, which lets the next number word to the left join without a class
    // test.
    start(k);
    cur.kind_word = k;
    cur.kind = t;
  }
  void emit() {
    // The cast below is defined only for a value that fits, so the mark is tested first.
    if (too_large_) {
      if (log_t::instance().enabled(LOG_DEBUG)) SONARO_LOG(LOG_DEBUG) << " span " << cur.begin << ".." << cur.end << " is beyond 32 bits: left as words";
    } else {
      cur.value = static_cast<int32_t>(value_);
      out_.push_back(cur);
    }
  }
  void idle() {
    // A fresh record has closed set, which is how the loop sees that no span is open.
    cur = number_span_t();
    value_ = 0;
    too_large_ = false;
  }
  double value() const { return value_; }

 private:
  void start(int k) {
    idle();
    cur.closed = false;
    cur.end = k + 1;
  }
  void add_group() {
    // An empty group counts as 1 under an order word and as 0 without one, so "тысяча пять" gives
    // 5 + 1 * 1000 = 1005 and a lone kind word adds nothing.
    const double m = cur.group > 0 ? cur.group : cur.order > 0 ? 1 : 0;
    value_ += m * std::pow(10.0, cur.order);
    // 2147483647 still fits. The mark then holds until idle clears it.
    if (value_ > INT32_MAX) too_large_ = true;
    else cur.value = static_cast<int32_t>(value_);
  }

  std::vector<number_span_t>& out_;
  double value_ = 0;  // exact for every value that fits; checked before it is stored
  bool too_large_ = false;
};

// Returns a pointer because 0 is a possible entry and must differ from a miss. It points into the
// map, so it holds only while the dictionary stays unchanged.
template <typename M>
const int32_t* lookup(const M& map, const std::string& key) {
  const auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

}  // namespace

int number_class(int64_t n) {
  if (n >= 100) return 4;
  if (n >= 20) return 3;
  if (n >= 10) return 2;
  if (n >= 0) return 1;
  return 0;
}

// Only the end is stripped; a mark in front stays in the key. Since keys lose their final marks,
// such a mark between two number words does not split a span.
std::string number_word_key(std::string text) {
  utf8_to_upper_fold_yo(text);
  const auto& punctuation = punctuation_set();
  while (!text.empty() && punctuation.count(text.back())) text.pop_back();
  return text;
}

std::vector<number_span_t> find_number_spans(const transforms_dict_t& dict, const std::vector<rec_word_t>& words) {
  std::vector<std::string> keys;
  keys.reserve(words.size());
  for (const auto& w : words) keys.push_back(number_word_key(w.word));

  const bool debug = log_t::instance().enabled(LOG_DEBUG);
  std::vector<number_span_t> spans;
  span_finder_t f(spans);
  // idle assigns to the same object, so this reference stays good across spans.
  number_span_t& cur = f.cur;
  for (int k = static_cast<int>(words.size()) - 1; k >= 0; --k) {
    const std::string& w = keys[k];
    const int32_t d = cur.group;
    // The tables are tried in a fixed order (cardinal, ordinal, order, kind), and the first hit
    // decides for a word found in several.
    if (const int32_t* card = lookup(dict.cardinal_words, w)) {
      const int32_t n = *card;
      if (debug) SONARO_LOG(LOG_DEBUG) << " cur span " << d << "/" << static_cast<int64_t>(f.value()) << "/" << cur.order
                            << " in num " << n;
      if (cur.closed) {
        f.open_number(n, k);
      } else if (n == 0 && d >= 1 && d <= 9 && cur.order == 0 && cur.prefix.empty()) {
        // A zero spoken before one digit: "ноль пять" is 05.
        cur.prefix = "0";
        // begin is k, not k + 1, because the zero belongs to the span. The span ends here, so in
        // "ноль ноль пять" the first zero becomes a span of its own.
        f.close(k);
        f.emit();
        f.idle();
      } else if (n == 0 && d == 0 && f.value() == 0 && cur.order > 0) {
        if (debug) SONARO_LOG(LOG_DEBUG) << "fail zero of current/new " << d << "/" << d;
        f.close(k + 1);
        f.emit();
        f.open_number(0, k);
      } else if (cur.has_number && cur.order == 0 && d == 0) {
        if (debug) SONARO_LOG(LOG_DEBUG) << "zero right current/new " << d << "/" << n;
        // A span holding just a zero takes no number in front of it: "двадцать ноль" gives 20 and
        // 0.
        f.close(k + 1);
        f.emit();
        f.open_number(n, k);
      } else if (!cur.has_number && cur.order <= 0) {
        // Only a kind word has been read so far, and this is its number.
        f.combine(n);
      } else {
        // The least class that may stand left of the group: anything from 0 up before an empty
        // group, 20 and above before a unit, 100 and above before 10..99, nothing before hundreds.
        // So "двадцать пять" is 25, while "пять двадцать" is 5 and 20.
        const int least = cur.group_class == 0 ? 1 : cur.group_class == 1 ? 3 : cur.group_class <= 3 ? 4 : 5;
        if (number_class(n) >= least) {
          f.combine(n);
        } else {
          if (debug) SONARO_LOG(LOG_DEBUG) << "num fail  current/new " << d << "/" << n << " current level/new "
                                << cur.group_class << "/" << number_class(n);
          f.close(k + 1);
          f.emit();
          f.open_number(n, k);
        }
      }
    } else if (const int32_t* ord = lookup(dict.ordinal_words, w)) {
      const int32_t n = *ord;
      if (debug) SONARO_LOG(LOG_DEBUG) << " cur span " << d << "/" << static_cast<int64_t>(f.value()) << "/" << cur.order
                            << " ordered num " << n;
      // An ordinal can only be the last word of a number, so it joins nothing on its right but a
      // kind word. In "двадцать пятый" it opens the span with 5, and the cardinal 20 joins later.
      if (cur.closed) {
        f.open_number(n, k);
      } else if (cur.has_number) {
        if (debug) SONARO_LOG(LOG_DEBUG) << "num fail  two sequental ordered " << d << "/" << n;
        f.close(k + 1);
        f.emit();
        f.open_number(n, k);
      } else {
        f.combine(n);
      }
    } else if (const int32_t* order = lookup(dict.order_words, w)) {
      const int32_t o = *order;
      if (debug) SONARO_LOG(LOG_DEBUG) << " cur span " << d << "/" << static_cast<int64_t>(f.value()) << "/" << cur.order
                            << " order " << o;
      if (cur.closed) {
        f.open_order(o, k);
      } else if (cur.has_number && cur.order == 0 && d == 0) {
        if (debug) SONARO_LOG(LOG_DEBUG) << "zero right current/order " << d << "/" << o;
        f.close(k + 1);
        f.emit();
        f.open_order(o, k);
      } else if (o > cur.order) {
        // Orders must rise from right to left: after a thousand (3) a million (6) continues the
        // number, while an order of 3 or less ends it.
        f.apply_order(o);
      } else {
        if (debug) SONARO_LOG(LOG_DEBUG) << "num fail cur_order/prev_order " << o << " " << cur.order;
        f.close(k + 1);
        f.emit();
        f.open_order(o, k);
      }
    } else if (const int32_t* kind = lookup(dict.word_kinds, w)) {
      const int32_t t = *kind;
      if (cur.closed) {
        f.open_kind(t, k);
      } else if (cur.kind != 0) {
        f.close(k + 1);
        f.emit();
        f.open_kind(t, k);
      } else if (t != 1 && t != 2) {
        // Year, percent and number words also end a number that follows them.
        cur.kind = t;
        cur.kind_word = k;
        // The kind word in front lies inside the span, so kind_word equals begin;
        // post_proc_t::rewrite tests for that.
        f.close(k);
        f.emit();
        f.idle();
      } else {
        // A month or the year attaches only to a number in front of it.
        f.close(k + 1);
        f.emit();
        f.open_kind(t, k);
      }
    } else if (!cur.closed) {
      // k + 1 leaves the unrelated word outside the span.
      f.close(k + 1);
      if (debug) SONARO_LOG(LOG_DEBUG) << " cur span finish " << cur.group << "/" << static_cast<int64_t>(f.value()) << "/"
                            << cur.order;
      f.emit();
      f.idle();
    }
  }
  // A span still open here reaches back to the first word.
  if (!cur.closed) {
    f.close(0);
    if (debug) SONARO_LOG(LOG_DEBUG) << " cur span finish " << cur.group << "/" << static_cast<int64_t>(f.value()) << "/"
                          << cur.order;
    f.emit();
  }
  return spans;
}

SONARO_PROFILE_END
}  // namespace sonaro
