// A transliteration network spells words with a pronunciation dictionary's
// symbols, as the legacy vocabulary extension does: the word's grapheme
// label ids (Cyrillic labels of two bytes each), the network's vote per
// output row, the new entry, and its letters. The network, the dictionary
// files and the spellings PyTorch gives (l2l_expected.tsv) come from
// tools/dict/make_legacy_translit_fixture.py; the network is three outputs
// wider than the symbol inventory, and its votes past it are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "dict_test_archive.h"
#include "sonaro/core/split_string.h"
#include "sonaro/nn/nn_dnet_base.h"
#include "sonaro/nn/nn_dnet_cache.h"
#include "sonaro/nn/nn_factory.h"
#include "sonaro/nn/nn_float_matrix.h"
#include "sonaro/core/tests/zarc_test_support.h"
#include "sonaro/text/text_utf8_upper.h"
#include "sorvik0/dict/argmax_symbols.h"
#include "sorvik0/dict/dict_cache.h"

namespace sonaro {
namespace {

using dict_test::data_path;
using dict_test::has_line;
using testing::captured_log_t;

class DictTranslit : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::vector<std::string> args = {"pack", "l2l.zarc"};
    for (const char* name : {"l2l.numpy", "l2l.gr2sym", "l2l.dic", "l2l.dic.gr"}) {
      args.push_back(std::string(name) + "=" + data_path(name));
    }
    ASSERT_EQ(testing::run_zarc(args), 0);
  }

  void SetUp() override {
    auto params = std::make_shared<dict_extra_params_t>();
    params->dict_name = "l2l";
    params->sym_file = "l2l.gr2sym";
    dict = std::make_shared<dict_cache_t>("l2l_dict_cache", "l2l.zarc", nullptr, params)->dict;
    make_dnet(net, 0);
    ASSERT_NE(net, nullptr);
    const auto layers = std::make_shared<dnet_cache_t>("l2l_nn_cache", "l2l.zarc", nullptr,
                                                       std::make_shared<dnet_extra_params_t>("l2l"));
    ASSERT_TRUE(net->set_model(layers));
  }

  // "!" when a vote is no symbol, "?" when a letter has no label.
  std::string transliterate(const std::string& word, std::size_t max_len) {
    std::string key = word;
    utf8_to_upper(key);
    const std::vector<int32_t> labels = dict->word_to_grapheme_ids(key);
    if (labels.empty()) return "?";
    net->reset();
    dnet_forward_opts_t opts;
    opts.as_rows = 1;
    dict_t::transcription_t symbols;
    for (std::size_t first = 0; first < labels.size(); first += max_len) {
      auto input = std::make_shared<float_matrix_t>();
      const std::size_t end = std::min(labels.size(), first + max_len);
      input->data.emplace_back(labels.begin() + static_cast<std::ptrdiff_t>(first),
                               labels.begin() + static_cast<std::ptrdiff_t>(end));
      const auto output = std::dynamic_pointer_cast<float_matrix_t>(net->forward(input, opts));
      if (!output) return "no rows";
      if (!append_argmax_symbols(output->data, *dict, symbols)) return "!";
    }
    dict->add_entry(key, {symbols});
    return dict->entry_graphemes(dict->find_word(key));
  }

  std::shared_ptr<dict_t> dict;
  std::shared_ptr<dnet_base_t> net;
};

TEST_F(DictTranslit, SpellingsAgreeWithPyTorch) {
  std::ifstream in(data_path("l2l_expected.tsv"));
  std::string line;
  int rows = 0;
  captured_log_t log;
  while (std::getline(in, line)) {
    const std::vector<std::string> f = split_string(line, "\t");
    ASSERT_EQ(f.size(), 3u) << line;
    EXPECT_EQ(transliterate(f[0], static_cast<std::size_t>(std::stoi(f[1]))), f[2]) << line;
    ++rows;
  }
  EXPECT_EQ(rows, 9);
  EXPECT_TRUE(has_line(log, LOG_ERROR, "DICT: network output id 30 is no symbol: the dictionary has 28"));
  EXPECT_TRUE(has_line(log, LOG_ERROR, "DICT: undefined graphem 'Ё' on word: 'ЁЖ'"));
  EXPECT_EQ(dict->find_word("ЩИ"), -1);  // a refused spelling adds nothing
}

TEST_F(DictTranslit, WordListEntriesSpellByTheirSymbols) {
  ASSERT_EQ(dict->find_word("КОТ"), 0);
  EXPECT_EQ(dict->entry_graphemes(0), "kot");
  EXPECT_EQ(dict->graphemes.size(), 33u);  // <BLK> and 32 letters
  EXPECT_EQ(dict->symbol_graphemes.size(), 28u);
}

TEST(DictArgmaxSymbols, FirstLargestValueAndBlanks) {
  dict_t dict;
  ASSERT_TRUE(dict.set_gr2sym(std::make_shared<gr2sym_list_t>(gr2sym_list_t{{u'a', "A"}, {u'b', "B"}}), false));
  dict_t::transcription_t ids = {7};
  ASSERT_TRUE(append_argmax_symbols({{0.f, 1.f, 3.f, 3.f}, {}, {5.f, 1.f, 0.f, 0.f}, {0.f, 2.f, 1.f, 1.f}}, dict, ids));
  EXPECT_EQ(ids, (dict_t::transcription_t{7, 2, 1}));
  captured_log_t log;
  EXPECT_FALSE(append_argmax_symbols({{0.f, 0.f, 1.f, 0.f}, {0.f, 0.f, 0.f, 0.f, 9.f}}, dict, ids));
  EXPECT_EQ(ids, (dict_t::transcription_t{7, 2, 1}));
  // A row as wide as 16-bit ids allow: its vote must not wrap to a negative id.
  std::vector<float> wide(40000, 0.f);
  wide[32768 + 5] = 1.f;
  EXPECT_FALSE(append_argmax_symbols({wide}, dict, ids));
}

}  // namespace
}  // namespace sonaro
