#include "platform/host/model_diagnosis.h"

#include <zip.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A model archive whose config.json holds `config`.
std::string WriteArchive(const std::string& name, const std::string& config) {
  const std::string path = (std::filesystem::current_path() / name).string();
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  EXPECT_NE(zip, nullptr);
  zip_source_t* source = zip_source_buffer(zip, config.data(), config.size(), 0);
  EXPECT_GE(zip_file_add(zip, "config.json", source, ZIP_FL_OVERWRITE), 0);
  EXPECT_EQ(zip_close(zip), 0);
  return path;
}

std::vector<std::string> Names(const std::vector<platform_host::ModelPipeline>& pipelines) {
  std::vector<std::string> names;
  for (const auto& p : pipelines) names.push_back(p.name + ":" + p.mode);
  return names;
}

// A configuration cut by a NUL byte is no JSON text: its pipelines are not
// listed from the part before the NUL.
TEST(ModelDiagnosis, AConfigurationHoldingANulListsNoPipelines) {
  const std::string first = R"({"p1": {"mode": "stream"}})";
  const std::string whole = R"({"p1": {"mode": "stream"}, "p2": {"mode": "file"}})";
  EXPECT_EQ(Names(platform_host::model_pipelines(WriteArchive("whole.zarc", whole))),
            (std::vector<std::string>{"p1:stream", "p2:file"}));
  const std::string cut = first + std::string(1, '\0') + R"({"p2": {"mode": "file"}})";
  EXPECT_TRUE(platform_host::model_pipelines(WriteArchive("cut.zarc", cut)).empty());
  EXPECT_EQ(platform_host::diagnose_pipeline_name(WriteArchive("cut2.zarc", cut), "p2"), "");
}

}  // namespace
