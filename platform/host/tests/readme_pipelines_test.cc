// The READMEs against the bundled model archives: every pipeline a command
// asks for is in the archive it names, every pipeline name a README gives
// is in the archive it describes, and a mode it gives ("FILE",
// "STREAMER") is that pipeline's.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host/model_diagnosis.h"

namespace {

// Both the archive paths below and the ones cut out of README commands are relative to this root,
// because archive_pipelines prepends it to whatever it is given.
const std::string kReadmeRoot = SONARO_SOURCE_DIR;
const std::string kCurrentArchive = "models/numbers-ru/numbers.zarc";
const std::string kLegacyArchive = "models/numbers-ru-legacy/numbers.zarc";

// A file that cannot be opened gives an empty string and no error, which is why the caller asserts
// that the text is not empty.
std::string readme_text(const std::string& path) {
  std::ifstream in(kReadmeRoot + "/" + path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Pipeline name to mode.
std::map<std::string, std::string> archive_pipelines(const std::string& archive) {
  // Keyed by name, so a name listed twice would count once and keep the later mode.
  std::map<std::string, std::string> modes;
  for (const auto& p : platform_host::model_pipelines(kReadmeRoot + "/" + archive)) modes[p.name] = p.mode;
  return modes;
}

// The README's platform-host commands, continuation lines joined.
std::vector<std::string> host_commands(const std::string& text) {
  std::vector<std::string> commands;
  std::istringstream lines(text);
  std::string command;
  for (std::string line; std::getline(lines, line);) {
    // The backslash must be the very last character. It is dropped and the next line is appended
    // with nothing in between, so words stay apart only through the space before the backslash or
    // the indent after it.
    const bool continued = !line.empty() && line.back() == '\\';
    if (continued) line.pop_back();
    command += line;
    if (continued) continue;
    if (command.find("platform-host recognize") != std::string::npos) commands.push_back(command);
    command.clear();
  }
  return commands;
}

TEST(ReadmePipelines, TheArchivesListTheirPipelinesWithTheirModes) {
  EXPECT_EQ(archive_pipelines(kLegacyArchive),
            (std::map<std::string, std::string>{{"pipeline", "FILE"}, {"stream_pipeline", "STREAMER"}}));
  EXPECT_EQ(archive_pipelines(kCurrentArchive).at("file_pipeline"), "FILE");
  EXPECT_EQ(archive_pipelines(kCurrentArchive).size(), 5u);
}

TEST(ReadmePipelines, EveryNameAndModeAReadmeGivesIsTheArchives) {
  const struct {
    const char* readme;
    std::vector<std::string> archives;  // the names may come from any of them
  } readmes[] = {
      {"README.md", {kCurrentArchive, kLegacyArchive}},
      {"tools/asr_model/README.md", {kCurrentArchive}},
      {"tools/asr_model_legacy/README.md", {kLegacyArchive}},
  };
  const std::regex model_option(R"(--model (\S+))");
  const std::regex requested(R"x("pipeline_name": "(\w+)")x");
  // The closing quote must follow "pipeline" directly, so the key "pipeline_name" is not taken for
  // a pipeline's name.
  const std::regex quoted(R"x("(\w*pipeline)")x");
  // Takes a mode written bare, quoted, or in a parenthesis, as in "file_pipeline" ("FILE". The \b
  // keeps a longer word such as FILES from matching.
  const std::regex with_mode(R"x("(\w*pipeline)" \(?"?(FILE|STREAMER)\b)x");
  for (const auto& r : readmes) {
    SCOPED_TRACE(r.readme);
    const std::string text = readme_text(r.readme);
    ASSERT_FALSE(text.empty());
    std::size_t commands = 0;
    for (const std::string& command : host_commands(text)) {
      std::smatch model, pipeline;
      ASSERT_TRUE(std::regex_search(command, model, model_option)) << command;
      const auto pipelines = archive_pipelines(model[1]);
      ASSERT_FALSE(pipelines.empty()) << command;
      // A command without a pipeline_name passes: only its archive is checked.
      if (std::regex_search(command, pipeline, requested)) {
        EXPECT_TRUE(pipelines.count(pipeline[1])) << command;
      }
      ++commands;
    }
    // Without this, a README whose commands are no longer recognised by host_commands would pass
    // with nothing checked.
    EXPECT_GE(commands, 1u);

    std::map<std::string, std::string> known;
    // merge keeps an entry that is already there, so for a name in both archives the mode compared
    // below is that of the archive listed first.
    for (const std::string& archive : r.archives) known.merge(archive_pipelines(archive));
    for (std::sregex_iterator it(text.begin(), text.end(), quoted), end; it != end; ++it) {
      EXPECT_TRUE(known.count((*it)[1])) << (*it)[0];
    }
    for (std::sregex_iterator it(text.begin(), text.end(), with_mode), end; it != end; ++it) {
      // Has to stop the test here, since at() on the next line throws for an unknown name.
      ASSERT_TRUE(known.count((*it)[1])) << (*it)[0];
      EXPECT_EQ(known.at((*it)[1]), (*it)[2]) << (*it)[0];
    }
  }
}

}  // namespace
