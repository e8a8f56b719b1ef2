// One dictionary shared by many pipelines: threads transcribe, add and count
// at once (run under ThreadSanitizer too, label "concurrency"). The counts
// expected are those of the same calls made on one thread.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sorvik0/dict/dict.h"

namespace sonaro {
namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 20;

std::shared_ptr<dict_t> make_dict() {
  auto dict = std::make_shared<dict_t>();
  dict->set_gr2sym(std::make_shared<gr2sym_list_t>(gr2sym_list_t{{u'A', "A"}, {u'B', "B"}, {u'C', "C"}}), true);
  dict->mark_end = true;
  dict->separator_mode = 1;
  return dict;
}

// Words of one to four letters: every thread meets every word.
std::vector<std::string> words() {
  std::vector<std::string> out;
  const std::string letters = "abc";
  for (int n = 1; n <= 81; ++n) {
    std::string w;
    for (int v = n; v > 0; v /= 3) w += letters[static_cast<std::size_t>(v % 3)];
    out.push_back(w);
  }
  return out;
}

void work(dict_t& dict, const std::vector<std::string>& list, int thread) {
  for (int round = 0; round < kRounds; ++round) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      const std::string& w = list[(i + static_cast<std::size_t>(thread) * 7) % list.size()];
      dict.transcribe(w, true, 0);
      const int index = dict.find_word(w.size() > 1 ? std::string(1, 'A') + w.substr(1) : "A");
      if (index >= 0) dict.entry_graphemes(index);
      std::vector<std::string> names;
      dict.transcribe_to_symbols(w, names, false);
    }
    bool unknown = false;
    dict.text_to_ids("ab ca q bca", unknown, true);
    dict.add_entry("shared", {{2}});
  }
}

TEST(DictConcurrency, SharedDictionaryTranscribesAddsAndCounts) {
  const std::vector<std::string> list = words();
  const auto dict = make_dict();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back([&, t] { work(*dict, list, t); });
  for (auto& t : threads) t.join();

  const auto single = make_dict();
  for (int t = 0; t < kThreads; ++t) work(*single, list, t);

  // Every word was added once, with one transcription, whichever thread won.
  ASSERT_EQ(dict->words_count(), single->words_count());
  for (const std::string& w : list) {
    std::string key = w;
    for (char& c : key) c = static_cast<char>(c - 'a' + 'A');
    const int index = dict->find_word(key);
    ASSERT_GE(index, 0) << w;
    EXPECT_EQ(dict->entries[static_cast<std::size_t>(index)].second.size(), 1u) << w;
    EXPECT_EQ(dict->transcribe(w, false, 0), single->transcribe(w, false, 0)) << w;
  }
  EXPECT_EQ(dict->entries[static_cast<std::size_t>(dict->find_word("SHARED"))].second.size(),
            static_cast<std::size_t>(kThreads * kRounds));
  EXPECT_EQ(dict->symbol_counters, single->symbol_counters);
}

}  // namespace
}  // namespace sonaro
