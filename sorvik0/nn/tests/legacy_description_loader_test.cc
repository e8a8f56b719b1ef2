// The legacy description loader: its line kinds and their keys, sizes of
// size-preserving layers, and the lines it refuses, with the ERROR lines
// that tell why.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sonaro/core/exceptions.h"
#include "sonaro/nn/tests/nn_tensor_bytes.h"
#include "sorvik0/nn/tests/legacy_nn_test_support.h"

namespace sonaro::legacy_nn_test {
namespace {

using nn_test::f4_record;

// Builds one linear layer as the loader reads it: the text line with its line feed, then the
// weight record, then the bias record. The line puts the input size first but the weight shape
// puts it last: sizes 4 and 10 give "4 10" in the text and "(10, 4)" with 40 values of 0.5,
// followed by ten zero biases.
std::string linear_record(const std::string& type, int isize, int size) {
  return type + " " + std::to_string(isize) + " " + std::to_string(size) + "\n" +
         f4_record("(" + std::to_string(size) + ", " + std::to_string(isize) + ")",
                   std::vector<float>(static_cast<size_t>(isize * size), 0.5f)) +
         f4_record("(" + std::to_string(size) + ",)", std::vector<float>(static_cast<size_t>(size), 0.0f));
}

// The upper-case token reaches the loader as written here, since linear_record copies it
// unchanged. The part after the colon ends up as the activation of an ordinary linear layer.
TEST(LegacyDescriptionLoader, TypeTokenIsLowerCasedAndSizesAndActivationReachTheLinearLayer) {
  auto component = component_of(linear_record("VANTOR:RELU", 40, 10));
  // ASSERT rather than EXPECT, because the lines below index layers[0] and must not run on an
  // empty list.
  ASSERT_EQ(component->layers.size(), 1u);
  EXPECT_EQ(component->layers[0]->type_id(), 0);
  EXPECT_EQ(component->layers[0]->input_size(), 40);
  EXPECT_EQ(component->layers[0]->output_size(), 10);
  EXPECT_EQ(component->layers[0]->activation(), 5);  // relu
}

// An activation line states no sizes, so the loader has to supply them: 1 when no layer comes
// before, otherwise the output size of the previous layer, here 10 and not its input size 4.
TEST(LegacyDescriptionLoader, SizePreservingLayersTakeThePreviousWidthOrOne) {
  auto first = component_of("vantor:act relu\n");
  ASSERT_EQ(first->layers.size(), 1u);
  EXPECT_EQ(first->layers[0]->isize, 1);
  EXPECT_EQ(first->layers[0]->size, 1);
  auto after = component_of(linear_record("vantor:linear", 4, 10) + "vantor:act relu\n");
  ASSERT_EQ(after->layers.size(), 2u);
  EXPECT_EQ(after->layers[1]->isize, 10);
  EXPECT_EQ(after->layers[1]->size, 10);
  // Through both ends of a skip connection.
  auto skipped = component_of(linear_record("vantor:linear", 4, 10) + "vantor:residual store\n" +
                              linear_record("vantor:linear", 10, 10) + "vantor:residual add\nvantor:act tanh\n");
  ASSERT_EQ(skipped->layers.size(), 5u);
  // The layers are linear, store, linear, add, tanh; indices 1, 3 and 4 are the ones whose lines
  // carry no sizes. Index 0 is left out because its input is 4.
  for (size_t i : {1u, 3u, 4u}) {
    EXPECT_EQ(skipped->layers[i]->isize, 10) << i;
    EXPECT_EQ(skipped->layers[i]->size, 10) << i;
  }
}

// No bytes at all is a valid description, unlike a lone line feed, which is refused as an empty
// layer line. The leading "2 " is the level of an INFO line; ERROR lines start with "1 ".
TEST(LegacyDescriptionLoader, EmptyFileGivesNoLayersAndBothInfoLines) {
  log_recorder_t log;
  auto component = component_of("");
  EXPECT_TRUE(component->layers.empty());
  EXPECT_TRUE(log.has("2 DNET/net creating..."));
  EXPECT_TRUE(log.has("2 DNET/net is created."));
}

// A line counts only once its line feed is read, so the unfinished activation line is dropped
// without an error and the linear layer alone remains.
TEST(LegacyDescriptionLoader, FinalLineWithoutLineFeedIsNotTaken) {
  auto component = component_of(linear_record("vantor:linear", 2, 3) + "vantor:act relu");
  EXPECT_EQ(component->layers.size(), 1u);
}

TEST(LegacyDescriptionLoader, TinyTensorValueIsKeptThroughLoading) {
  // A 1-D convolution of kernel 1 copies its weights as read: 1e-30 x 1e30 = 1.
  const std::string description =
      "vantor:conv1d 1 1 1 1 0 1 1\n" + f4_record("(1, 1)", {1e-30f}) + f4_record("(1,)", {0.0f});
  auto net = network_of(component_of(description));
  // If the weight were flushed to zero or rounded away on loading, the product would be 0 instead
  // of 1; the bias is 0 and adds nothing.
  const float_matrix_t out = run(*net, matrix_of({{1e30f}}));
  ASSERT_EQ(out.rows(), 1);
  EXPECT_NEAR(out.data[0][0], 1.0f, 1e-5f);
}

// One description the loader must refuse, with the log line and the exception type that go with
// it.
struct refused_line_t {
  const char* what;
  std::string description;
  std::string error;   // the ERROR line, after "1 "
  bool incorrect_use;  // else model_not_found_exception
};

TEST(LegacyDescriptionLoader, RefusedLinesLogWhyAndThrow) {
  const std::vector<refused_line_t> cases = {
      {"conv1d with seven tokens", "vantor:conv1d 4 4 3 1 1 1\n", "DNET/net:Conv1d error num args: 7", true},
      {"current-only type", "vantor:mha k=v\n", "DNET/net:Unknown NN type: vantor:mha", false},
      {"layer norm", "vantor:layernorm 4\n", "DNET/net:Unknown NN type: vantor:layernorm", false},
      {"lstm line after a layer", linear_record("vantor:linear", 2, 3) + "vantor:lstm 3 3\n",
       "DNET/net:Unsupported NN type: vantor:lstm in line 2", false},
      {"bilstm line first", "vantor:bilstm 3 3\n", "DNET/net:Unsupported NN type: vantor:bilstm in line 1", false},
      {"residual without a mode token", linear_record("vantor:linear", 2, 3) + "vantor:residual\n",
       "DNET/net:Too few tokens for vantor:residual (1 of 2) in line 2: vantor:residual", false},
      {"short conv2d", "vantor:conv2d relu 1 1 3\n",
       "DNET/net:Too few tokens for vantor:conv2d (5 of 13) in line 1: vantor:conv2d relu 1 1 3", false},
      {"linear without sizes", "vantor:relu 4\n",
       "DNET/net:Too few tokens for vantor:relu (2 of 3) in line 1: vantor:relu 4", false},
      {"empty line", "\n", "DNET/net:Empty layer line 1", false},
      {"add before any store", linear_record("vantor:linear", 2, 3) + "vantor:residual add\n",
       "DNET/net:Residual layer before any store layer in line 2", false},
      {"residual of no mode", linear_record("vantor:linear", 2, 3) + "vantor:residual scale\n",
       "DNET/net: Layer create problem: net", false},
      {"conv2d padding mode", "vantor:conv2d linear 1 1 3 3 1 1 1 1 reflect 1 1\n",
       "DNET/net: Layer create problem: net", false},
      {"conv2d activation it cannot apply", "vantor:conv2d glu 1 1 3 3 1 1 1 1 zeros 1 1\n",
       "DNET/net: Layer create problem: net", false},
      {"conv1d stride 0", "vantor:conv1d 4 4 3 0 1 1 1\n", "DNET/net: Layer create problem: net", false},
      {"conv1d weight of another shape",
       "vantor:conv1d 2 3 3 1 1 1 1\n" + f4_record("(3, 5)", std::vector<float>(15, 0.0f)) +
           f4_record("(3,)", {0, 0, 0}),
       "DNET/net: Layer loading problem: net", false},
      {"linear bias of rank 2", "vantor:linear 1 1\n" + f4_record("(1, 1)", {1}) + f4_record("(2, 2)", {1, 2, 3, 4}),
       "DNET/net: Layer loading problem: net", false},
  };
  for (const refused_line_t& c : cases) {
    // A new recorder for each case, so that a message logged by an earlier case cannot satisfy
    // this one.
    log_recorder_t log;
    // The macro needs the exception type at compile time, hence two branches instead of a value in
    // the table.
    if (c.incorrect_use)
      EXPECT_THROW(component_of(c.description), incorrect_use_exception) << c.what;
    else
      EXPECT_THROW(component_of(c.description), model_not_found_exception) << c.what;
    EXPECT_TRUE(log.has("1 " + c.error)) << c.what;
  }
}

// The legacy layers take their sizes from the same lines: a lie about the
// tensors is refused before anything of the stated size is asked for.
TEST(LegacyDescriptionLoader, StatedSizesThatDisagreeWithTheTensorsAreRefused) {
  // Real weights for 5 inputs and 3 outputs. The first case states 5 and 4, so only the output
  // size disagrees and the shapes [4, 5] and [3, 5] are compared; the two billion cases fail on
  // the range of isize before any shape matters.
  const std::string weights_3x5 = f4_record("(3, 5)", std::vector<float>(15, 0.5f)) + f4_record("(3,)", {0, 0, 0});
  const struct {
    const char* what;
    std::string description;
    const char* error;
  } cases[] = {
      {"output of the log-softmax", "vantor:log_softmax 5 4\n" + weights_3x5,
       "nn_linear_layer_t::load(iof_t in) the description states size 4, isize 5 (shape [4, 5]) but the weights "
       "have the shape [3, 5]"},
      {"two billion", "vantor:log_softmax 2000000000 2000000000\n" + weights_3x5,
       "nn_linear_layer_t: \"isize\": \"2000000000\" is outside 1 .. 1048576, what this processor can use"},
      {"attention pooling of two billion", "vantor:attlinear 2000000000 2000000000\n" + weights_3x5,
       "nn_att_linear_layer_t: \"isize\": \"2000000000\" is outside 1 .. 1048576, what this processor can use"},
      // Each in range, the spliced row 2^30 values: the weights vouch for neither factor.
      {"splice of the widest input over the longest context", "vantor:ctx_linear none 1048576 0 1024 64\n",
       "nn_ctx_linear_layer_t: a window of \"ctx_size\" 1024 frames of \"size\" 0 and \"isize\" 1048576 is "
       "1073741824 values wide, more than 1048576"},
  };
  for (const auto& c : cases) {
    log_recorder_t log;
    EXPECT_THROW(component_of(c.description), model_not_found_exception) << c.what;
    EXPECT_TRUE(log.has(std::string("1 ") + c.error)) << c.what;
    // Tells which summary line must follow the layer's own error. A message naming "::load" comes
    // from reading the tensors and ends in the loading problem; the others come from the stated
    // sizes alone and end in the create problem.
    const bool declared = std::string(c.error).find("::load") == std::string::npos;
    EXPECT_TRUE(log.has(declared ? "1 DNET/net: Layer create problem: net" : "1 DNET/net: Layer loading problem: net"))
        << c.what;
  }
}

TEST(LegacyDescriptionLoader, MissingFileAndTheFixedExceptionText) {
  log_recorder_t log;
  // The archive itself exists and can be opened; it merely holds "other.numpy" and nothing for
  // "net", so the lookup by name is what fails.
  const std::string path = testing::make_archive("other.zarc", {{"other.numpy", ""}});
  try {
    // Loading happens in the constructor, so building a temporary is enough to get the exception.
    dnet_cache_t("net", path, nullptr, std::make_shared<dnet_extra_params_t>("net"));
    FAIL() << "no exception";
  } catch (const model_not_found_exception& e) {
    // The exception text names no component; which one was missing can be read only from the ERROR
    // line checked below.
    EXPECT_STREQ(e.what(), "Vantor. Model not found.");
  }
  EXPECT_TRUE(log.has("1 DNET/net:DNN file not found: net"));
}

// A size that is not one whole number in range is refused by the layer,
// naming the key and the token as written (it used to leave as the bare
// conversion error).
TEST(LegacyDescriptionLoader, NumberThatIsNotOneIsRefusedByName) {
  // The two lines fail differently: "four" is no integer at all, while 99999999999 is one but too
  // large even for 32 bits, and must be reported as out of range. Neither needs tensor records,
  // because the layer is refused on its line.
  const struct {
    const char* line;
    const char* error;
  } cases[] = {
      {"vantor:relu four 10\n", "1 nn_linear_layer_t: \"isize\": \"four\" is not an integer in 1 .. 1048576"},
      {"vantor:relu 99999999999 10\n",
       "1 nn_linear_layer_t: \"isize\": \"99999999999\" is outside 1 .. 1048576, what this processor can use"},
  };
  for (const auto& c : cases) {
    log_recorder_t log;
    EXPECT_THROW(component_of(c.line), model_not_found_exception) << c.line;
    EXPECT_TRUE(log.has(c.error)) << c.line;
    // Two ERROR lines are expected for one failure: the layer's, with key and token, and then the
    // loader's, with the component name.
    EXPECT_TRUE(log.has("1 DNET/net: Layer create problem: net")) << c.line;
  }
}

}  // namespace
}  // namespace sonaro::legacy_nn_test
