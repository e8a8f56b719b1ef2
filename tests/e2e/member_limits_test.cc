// Every kind of archive member of the table (sonaro/core/member_limits.h),
// in both generations, fed a member of 1 GiB that deflates to about a
// megabyte (one long line, many short lines, line feeds only) inside a repack of the
// bundled model archive, through platform-host and the component: the load
// is refused with the member named, by a host that never held 100 MB more
// than it holds for the bundled archive itself. Kinds the bundled models do
// not read through the component go through the member reader directly, in
// a child process that may hold no more than 100 MB beyond its parent. And a member within
// its size but with a line past its kind's line bound is refused by its line.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "recognition_harness.h"
#include "sonaro/core/member_limits.h"
#include "sonaro/core/zarc_map.h"

// Named: the program's other files have their own of these names.
namespace member_limits_e2e {
namespace {

namespace fs = std::filesystem;
using sonaro::member_kind_t;

const std::string kSource = SONARO_SOURCE_DIR;
const std::string kHost = PLATFORM_HOST_PATH;
const std::string kZarc = ZARC_TOOL_PATH;
const std::string kWav = kSource + "/models/numbers-ru/test/te00060.wav";
constexpr long kMarginKb = 100 * 1024;

struct component_t {
  const char* name;
  std::string library;
  std::string archive;
};

const component_t kCurrent{"current", SORVIK1_LIBRARY_PATH, kSource + "/models/numbers-ru/numbers.zarc"};
const component_t kLegacy{"legacy", SORVIK0_LIBRARY_PATH, kSource + "/models/numbers-ru-legacy/numbers.zarc"};

// Where each kind meets the bundled models: the component and the member it
// reads as that kind (added to the archive when the model lacks it).
struct route_t {
  const component_t* component;
  const char* member;
};

const std::map<member_kind_t, std::vector<route_t>>& routes() {
  static const std::map<member_kind_t, std::vector<route_t>> table = {
      {member_kind_t::configuration, {{&kCurrent, "config.json"}, {&kLegacy, "config.json"}}},
      {member_kind_t::number_words, {{&kCurrent, "num2words_ru.json"}}},
      {member_kind_t::network, {{&kCurrent, "am.numpy"}, {&kLegacy, "am.numpy"}}},
      {member_kind_t::language_model, {{&kCurrent, "numbers.lm.bin"}, {&kLegacy, "numbers.lm.bin"}}},
      {member_kind_t::bpe, {{&kCurrent, "numbers.bpe"}}},
      {member_kind_t::stop_words, {{&kCurrent, "numbers.stop_words"}, {&kLegacy, "numbers.stop_words"}}},
      {member_kind_t::dictionary, {{&kLegacy, "numbers.dic"}}},
      {member_kind_t::gr2sym, {{&kLegacy, "numbers.gr2sym"}}},
  };
  return table;
}

struct run_t {
  int status = -1;
  std::string err;
  long max_rss_kb = 0;
  double seconds = 0;
};

// Runs `child` in a forked process (its exit status is the result) and
// measures it.
run_t run_child(const std::function<int()>& child) {
  run_t r;
  std::fflush(stdout);  // or the child would print it again
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) _exit(child());
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.max_rss_kb = usage.ru_maxrss;
  return r;
}

long self_rss_kb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

run_t recognize(const component_t& c, const std::string& archive) {
  const std::string command =
      "exec " + kHost + " recognize --component " + c.library + " --model " + archive + " " + kWav + " >host.out 2>host.err";
  run_t r = run_child([&] {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    return 127;
  });
  r.err = e2e::slurp("host.err");
  return r;
}

struct unpacked_t {
  fs::path dir;
  std::vector<std::string> members;
};

// The members of the bundled archive of `c`, taken out once (not
// thread-safe the first time for a component).
const unpacked_t& unpacked(const component_t& c) {
  static std::map<const component_t*, unpacked_t> done;
  if (const auto it = done.find(&c); it != done.end()) return it->second;
  unpacked_t u{fs::current_path() / ("unpacked-" + std::string(c.name)), {}};
  fs::create_directories(u.dir);
  const std::string listing = (u.dir / "members.txt").string();
  EXPECT_EQ(e2e::shell(kZarc + " list '" + c.archive + "' > '" + listing + "'"), 0);
  std::ifstream in(listing);
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    u.members.push_back(line);
    EXPECT_EQ(e2e::shell(kZarc + " cat '" + c.archive + "' '" + line + "' > '" + (u.dir / line).string() + "'"), 0)
        << line;
  }
  return done[&c] = std::move(u);
}

// The bundled archive of `c` with `member` taken from `source` (replaced or
// added), packed with the zarc tool.
std::string repack(const component_t& c, const std::string& member, const std::string& source,
                   const std::string& out) {
  const unpacked_t& u = unpacked(c);
  std::string command = kZarc + " pack '" + out + "'";
  for (const std::string& m : u.members) {
    if (m != member) command += " '" + m + "=" + (u.dir / m).string() + "'";
  }
  command += " '" + member + "=" + source + "' > /dev/null";
  EXPECT_EQ(e2e::shell(command), 0) << command;
  return (fs::current_path() / out).string();
}

// `bytes` bytes of `unit` repeated, written in blocks.
std::string write_repeated(const std::string& name, const std::string& unit, int64_t bytes) {
  std::string block;
  while (block.size() < (std::size_t{1} << 20)) block += unit;
  std::ofstream out(name, std::ios::binary);
  for (int64_t left = bytes; left > 0; left -= static_cast<int64_t>(block.size())) {
    out.write(block.data(), static_cast<std::streamsize>(std::min<int64_t>(left, static_cast<int64_t>(block.size()))));
  }
  return (fs::current_path() / name).string();
}

struct shape_t {
  const char* name;
  const char* unit;
};
// Loaders skip empty lines, and keep short ones.
const shape_t kShapes[] = {{"one long line", "x"}, {"many short lines", "x\n"}, {"line feeds only", "\n"}};
constexpr int64_t kGiB = int64_t{1} << 30;

class MemberLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kHost.empty() || kCurrent.library.empty() || kLegacy.library.empty() || kZarc.empty())
      GTEST_SKIP() << "platform-host, zarc, libsorvik1.so or libsorvik0.so is not part of this build";
  }

  // What the host holds at most for the bundled archive of `c`.
  static long bundled_rss_kb(const component_t& c) {
    static std::map<const component_t*, long> measured;
    if (!measured.count(&c)) {
      const run_t r = recognize(c, c.archive);
      EXPECT_EQ(r.status, 0) << r.err;
      measured[&c] = r.max_rss_kb;
    }
    return measured[&c];
  }
};

// The archives of one shape, packed four at a time (each deflates 1 GiB):
// per kind and route, in table order; kinds without a route get one archive
// of the current model with the member as "member".
std::map<std::pair<member_kind_t, size_t>, std::string> pack_all(const std::string& big) {
  std::vector<std::function<void()>> jobs;
  std::map<std::pair<member_kind_t, size_t>, std::string> archives;
  for (const sonaro::member_limit_t& limit : sonaro::member_limits()) {
    const auto found = routes().find(limit.kind);
    const std::vector<route_t> direct = {{&kCurrent, "member"}};
    const std::vector<route_t>& list = found == routes().end() ? direct : found->second;
    for (size_t i = 0; i < list.size(); ++i) {
      const std::string out = "big-" + std::to_string(static_cast<int>(limit.kind)) + "-" + std::to_string(i) + ".zarc";
      archives[{limit.kind, i}] = (fs::current_path() / out).string();
      jobs.push_back([route = list[i], out, big] { repack(*route.component, route.member, big, out); });
    }
  }
  unpacked(kCurrent);  // before the threads
  unpacked(kLegacy);
  std::vector<std::thread> threads;
  std::atomic<size_t> next{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (size_t j = next++; j < jobs.size(); j = next++) jobs[j]();
    });
  }
  for (std::thread& t : threads) t.join();
  return archives;
}

TEST_F(MemberLimits, EveryKindRefusesADeflatedGibibyteByName) {
  for (const shape_t& shape : kShapes) {
    const std::string big = write_repeated("big.bin", shape.unit, kGiB);
    const auto archives = pack_all(big);
    for (const sonaro::member_limit_t& limit : sonaro::member_limits()) {
      const std::string refusal = "more than the " + std::to_string(limit.member_bytes) + " bytes allowed";
      const auto found = routes().find(limit.kind);
      if (found == routes().end()) {
        // Read straight through the reader, in a child that reports by its
        // exit status: 0 refused by name, 1 read through, 2 refused otherwise.
        const std::string archive = archives.at({limit.kind, 0});
        const run_t r = run_child([&] {
          try {
            sonaro::zarc_map_t archives;
            const sonaro::iof_t in = archives.open_file(archive, "member", limit.kind);
            std::string line;
            while (in->is_open() && !in->eof()) in->getline(line, '\n');
          } catch (const sonaro::member_over_limit_exception& e) {
            const std::string said = e.what();
            return said.find("Model file 'member' has") != std::string::npos && said.find(refusal) != std::string::npos
                       ? 0
                       : 2;
          }
          return 1;
        });
        EXPECT_EQ(r.status, 0) << limit.name << ", " << shape.name;
        EXPECT_LT(r.max_rss_kb, self_rss_kb() + kMarginKb) << limit.name << ", " << shape.name;
        std::printf("%s (%s) through the reader: %.2f s, %ld KB\n", limit.name, shape.name, r.seconds, r.max_rss_kb);
        continue;
      }
      for (size_t i = 0; i < found->second.size(); ++i) {
        const route_t& route = found->second[i];
        const std::string where = std::string(limit.name) + ", " + route.component->name + " " + route.member + ", " +
                                  shape.name;
        const std::string archive = archives.at({limit.kind, i});
        const run_t r = recognize(*route.component, archive);
        EXPECT_EQ(r.status, 1) << where << "\n" << r.err;
        EXPECT_NE(r.err.find("Model file '" + std::string(route.member) + "' has " + std::to_string(kGiB) +
                             " bytes, " + refusal),
                  std::string::npos)
            << where << "\n" << r.err;
        EXPECT_LT(r.max_rss_kb, bundled_rss_kb(*route.component) + kMarginKb) << where;
        std::printf("%s: %.2f s, %ld KB (bundled %ld KB)\n", where.c_str(), r.seconds, r.max_rss_kb,
                    bundled_rss_kb(*route.component));
      }
    }
  }
}

// Within its size, a line past the kind's line bound is refused by its
// number; the kinds read line by line whose lines are short.
TEST_F(MemberLimits, ALineAboveItsKindsBoundIsRefusedByItsNumber) {
  struct row_t {
    member_kind_t kind;
    route_t route;
  };
  const std::vector<row_t> rows = {
      {member_kind_t::stop_words, {&kCurrent, "numbers.stop_words"}},
      {member_kind_t::stop_words, {&kLegacy, "numbers.stop_words"}},
      {member_kind_t::gr2sym, {&kLegacy, "numbers.gr2sym"}},
      {member_kind_t::dictionary, {&kLegacy, "numbers.dic"}},
  };
  for (const row_t& row : rows) {
    const sonaro::member_limit_t& limit = sonaro::member_limit(row.kind);
    const std::string source = "line.txt";
    {
      std::ofstream out(source, std::ios::binary);
      out << "a 1\n" << std::string(static_cast<std::size_t>(limit.line_bytes) + 1, 'x') << "\n";
    }
    const std::string where = std::string(row.route.component->name) + " " + row.route.member;
    const run_t r = recognize(*row.route.component,
                              repack(*row.route.component, row.route.member, (fs::current_path() / source).string(),
                                     "line.zarc"));
    EXPECT_EQ(r.status, 1) << where << "\n" << r.err;
    EXPECT_NE(r.err.find("Model file '" + std::string(row.route.member) + "': line 2 has more than the " +
                         std::to_string(limit.line_bytes) + " bytes allowed for a line of a " + limit.name),
              std::string::npos)
        << where << "\n" << r.err;
  }
}

}  // namespace
}  // namespace member_limits_e2e
