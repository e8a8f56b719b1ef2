/*
 * Turns the JSON literals below into ready dictionaries and number transformers for the tests. A
 * test asks ru_transformer or load_dict for a member by file name; that calls dict_archive, whose
 * first call writes the sources to disk and packs them, while later calls reuse the stored path.
 * Dictionaries are loaded afresh on each call, but the compiled expressions are one shared object
 * for the whole process. A new literal can be loaded only after it has been added to
 * odd_dict_members or to the list in dict_archive.
 */
#pragma once
// The dictionaries the text tests load, packed once per test run into one
// model archive in the working directory. num2words_ru.json is made by
// tools/text/make_num2words_ru.py; the small ones are written here.

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "sonaro/core/tests/zarc_test_support.h"
#include "sonaro/text/num_to_ru_transformer.h"
#include "sonaro/text/transforms_dict.h"
#include "sonaro/text/transforms_regex.h"

namespace sonaro::testing {

// Every section, with entries of each kind the loader must skip.
inline const char* golden_dict_json = R"({
 "SYMBOLS": {"@": "СОБАКА", "€uro": "ЕВРО", "#1": "РЕШЕТКА", "#2": "ДИЕЗ", "x": 5, "": "ПУСТО"},
 "SPECWORDS": {"YEAR": "ГОД", "PERCENT": "ПРОЦЕНТ", "NUMBER": "НОМЕР", "INT": "ЦЕЛЫХ;ЦЕЛАЯ", "": "ПУСТО", "N": 3},
 "MONTHS": ["ЯНВАРЬ", 7, "ФЕВРАЛЬ"],
 "UNITS": {"1": "ОДНА;ОДИН", "007": "СЕМЬ", "word": "СЛОВО", "5": 5},
 "NUMORDERED": {"1": "ПЕРВЫЙ", "1000": "ТЫСЯЧНЫЙ"},
 "ORDERS": {"0": {"GENDER": "MALE", "NAMES": ["", "", ""]},
            "3": {"GENDER": "FEMALE", "NAMES": ["ТЫСЯЧА", "ТЫСЯЧИ", "ТЫСЯЧ"]},
            "6": {"GENDER": "MALE"}, "9": {"GENDER": "MALE", "NAMES": "МИЛЛИАРД"}},
 "MORPHEMS": {
  "ОДИН": {"gent": "ОДНОГО", "neutsingnomn": "ОДНО", "plurnomn": "ОДНИ"},
  "ОДНА": {"femnsingaccs": "ОДНУ", "mascgent": "ОДНОГО"},
  "СЕМЬ": {"ablt": "СЕМЬЮ"},
  "ПЕРВЫЙ": {"femnsingnomn": "ПЕРВАЯ", "plurgent": "ПЕРВЫХ"},
  "ТЫСЯЧНЫЙ": {"mascsinggent": "ТЫСЯЧНОГО"},
  "ЯНВАРЬ": {"mascsinggent": "ЯНВАРЯ", "mascsingnomn": "ЯНВАРЬ"},
  "ФЕВРАЛЬ": {"mascsingdatv": "ФЕВРАЛЮ"},
  "ГОД": {"singnomn": "ГОД", "singaccs": "ГОД", "plurgent": "ЛЕТ", "singgent": "ГОДА"},
  "ПРОЦЕНТ": {"plurgent": "ПРОЦЕНТОВ", "singnomn": "ПРОЦЕНТ"},
  "НОМЕР": {"singgent": "НОМЕРА", "plurnomn": "НОМЕРА"},
  "СЛОВО": "not an object"},
 "EXTRA": {"ignored": 1}
})";

// Order 0 with visible names, to show where an order's name goes.
inline const char* marked_dict_json = R"({
 "SYMBOLS": {"-": "MINUS"},
 "UNITS": {"0": "ZERO", "1": "ONE-F;ONE-M", "2": "TWO-F;TWO-M", "5": "FIVE", "20": "TWENTY", "100": "HUNDRED"},
 "NUMORDERED": {"1": "FIRST", "5": "FIFTH", "20": "TWENTIETH", "1000": "THOUSANDTH", "1000000": "MILLIONTH"},
 "ORDERS": {"0": {"GENDER": "MALE", "NAMES": ["U1", "U2", "U5"]},
            "3": {"GENDER": "FEMALE", "NAMES": ["T1", "T2", "T5"]},
            "6": {"GENDER": "MALE", "NAMES": ["M1", "M2"]}}
})";

// Words missing on purpose: no 7, no order 3, no zero; two month names.
inline const char* sparse_dict_json = R"({
 "UNITS": {"1": "ОДНА;ОДИН", "5": "ПЯТЬ", "20": "ДВАДЦАТЬ"},
 "NUMORDERED": {"1": "ПЕРВЫЙ", "2": "ВТОРОЙ", "3": "ТРЕТИЙ", "5": "ПЯТЫЙ"},
 "MONTHS": ["ЯНВАРЬ", "ФЕВРАЛЬ"],
 "MORPHEMS": {"ПЯТЫЙ": {"neutsingnomn": "ПЯТОЕ"}, "ВТОРОЙ": {"neutsingnomn": "ВТОРОЕ"}},
 "ORDERS": {"0": {"GENDER": "MALE", "NAMES": ["", "", ""]}}
})";

// Forms spelt with Ё, as many Russian word lists give them; no order name or
// year form has one, so ТЫСЯЧЁ and ГОДЁ are made up to reach those tables.
inline const char* yo_dict_json = R"({
 "SPECWORDS": {"YEAR": "ГОД"},
 "UNITS": {"3": "ТРИ", "4": "ЧЕТЫРЕ"},
 "NUMORDERED": {"4": "ЧЕТВЁРТЫЙ"},
 "ORDERS": {"0": {"GENDER": "MALE", "NAMES": ["", "", ""]},
            "3": {"GENDER": "FEMALE", "NAMES": ["ТЫСЯЧА", "ТЫСЯЧИ", "ТЫСЯЧЁ"]}},
 "MORPHEMS": {"ТРИ": {"gent": "ТРЁХ"}, "ЧЕТЫРЕ": {"gent": "ЧЕТЫРЁХ"},
              "ЧЕТВЁРТЫЙ": {"mascsinggent": "ЧЕТВЁРТОГО", "femnsingnomn": "ЧЕТВЁРТАЯ"},
              "ГОД": {"singnomn": "ГОД", "singloct": "ГОДЁ"}}
})";

// Reads the file in binary mode, so line ends and UTF-8 bytes arrive unchanged. A file that cannot
// be opened gives an empty string rather than an error, so a wrong SONARO_TEST_DATA_DIR shows up
// later, when the member is loaded.
inline std::string read_test_data(const std::string& name) {
  std::ifstream in(std::string(SONARO_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Malformed and unusual files, by member name.
inline const std::map<std::string, std::string> odd_dict_members = {
    {"empty.json", ""},
    {"unfinished.json", R"({"UNITS": {"1": "ОДИН")"},
    {"key_2pow31.json", R"({"UNITS": {"2147483648": "X"}})"},
    {"key_negative.json", R"({"UNITS": {"-3": "X"}})"},
    {"key_suffix.json", R"({"NUMORDERED": {"12a": "X"}})"},
    {"key_blank.json", R"({"ORDERS": {" 3": {"GENDER": "MALE", "NAMES": ["A", "B", "C"]}}})"},
    {"key_huge.json", R"({"SYMBOLS": {"@": "A"}, "UNITS": {"1": "X", "99999999999": "Y"}, "NUMORDERED": {"1": "Z"}})"},
    {"key_below_min.json", R"({"NUMORDERED": {"-2147483649": "X"}})"},
    {"key_signs.json", R"({"UNITS": {"-2147483648": "MIN", " -7": "M7", "+5": "P5", "\t 8x": "T8", "9e2": "E9",
                                     "a1": "S", "-": "D", " ": "B", "+-1": "PM", "": "E"}})"},
    {"symbols.json", R"({"SYMBOLS": {"€uro": "E", "№": "N", "жук": "Z", "#1": "H"}})"},
    {"key_max.json", R"({"UNITS": {"2147483647": "X", "0000": "Z"}})"},
    {"no_sections.json", R"({"OTHER": 1})"},
    {"wrong_types.json", R"({"SYMBOLS": [], "UNITS": "x", "MONTHS": {}, "ORDERS": 3})"},
    {"only_spec.json", R"({"SPECWORDS": {"YEAR": "ГОД"}})"},
    {"unusable_units.json", R"({"UNITS": {"a": "x", "5": 5}})"},
    {"lines.json", "{\"UNITS\": {\"1\":\n \"ОД\nИН\"},\r\n \"MONTHS\": [\"МАЙ\"]}"},
    // A model configuration whose two LMs name dictionaries for the extension.
    {"itn_config.json", R"({"version": "v.1.0.0", "components": {
        "a": {"processors": {"ext_dict": {"morphems_dict": "num2words_ru.json"}}},
        "b": {"processors": {"ext_dict": {"morphems_dict": "golden.json"}}}},
      "itn": {"type": "post_proc"}, "itn_nn": {"type": "post_proc", "name": "itn", "nn": "itn"}})"},
    {"ties.json", R"({"UNITS": {"300": "C", "3": "A", "30": "B"},
                     "MORPHEMS": {"A": {"gent": "SAME"}, "B": {"gent": "SAME"}, "C": {"gent": "SAME"}}})"},
};


inline const std::string& dict_archive() {
  // The function-local static runs the lambda once, on the first call, even if several threads
  // arrive together. The path is built from current_path and so is absolute: it stays valid if a
  // test changes the working directory afterwards.
  static const std::string path = [] {
    namespace fs = std::filesystem;
    // A copy, because odd_dict_members is const. The keys become file names here and member names
    // in load_dict.
    std::map<std::string, std::string> members = odd_dict_members;
    members["golden.json"] = golden_dict_json;
    members["marked.json"] = marked_dict_json;
    members["sparse.json"] = sparse_dict_json;
    members["yo.json"] = yo_dict_json;
    members["num2words_ru.json"] = read_test_data("num2words_ru.json");
    const fs::path dir = fs::current_path() / "dicts.src";
    // The whole directory gets packed, so files left by an earlier run must go first, or a member
    // since renamed or dropped would still be found. Nothing here creates the directory again;
    // write_file has to.
    fs::remove_all(dir);
    for (const auto& [name, content] : members) write_file(dir / name, content);
    const std::string archive = (fs::current_path() / "dicts.zarc").string();
    // Removing an archive that does not exist is no error, so a first run passes here too.
    fs::remove(archive);
    // A failed pack gives an empty path. The static keeps it, so packing is not tried again and
    // later load_dict calls in this process get the empty path as well.
    return run_zarc({"pack", archive, dir.string()}) == 0 ? archive : std::string();
  }();
  return path;
}

// Builds a new dictionary on each call and hands it out as const. EXPECT is used because ASSERT
// needs a function returning void; after a failed load the test is marked as failed but goes on,
// and the pointer returned is still not null.
inline std::shared_ptr<const transforms_dict_t> load_dict(const std::string& member) {
  auto dict = std::make_shared<transforms_dict_t>();
  EXPECT_TRUE(dict->load(dict_archive(), member)) << member;
  return dict;
}

// Built on first use and then shared, so the expressions are not constructed again for each
// transformer a test makes.
inline std::shared_ptr<const transforms_regex_t> shared_regexes() {
  static const auto regexes = std::make_shared<const transforms_regex_t>();
  return regexes;
}

// Two transformers for the same member share their expressions but hold separate dictionaries.
inline num_to_ru_transformer_t ru_transformer(const std::string& member) {
  return num_to_ru_transformer_t(shared_regexes(), load_dict(member));
}

}  // namespace sonaro::testing
