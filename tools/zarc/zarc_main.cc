// zarc: packs files into a model archive and shows what one holds.
//
//   zarc [--password P] pack <archive> <dir-or-file | name=file>...
//   zarc [--password P] list <archive>
//   zarc [--password P] cat <archive> <member>
//
// A directory contributes its whole tree, member names relative to it with
// "/" between parts, folders as entries of their own; a file contributes its
// base name, or the name before "=". Every member is encrypted with AES-256
// under the archive password (the engine's unless --password names another).
// Exit status: 0 done, 1 failed, 2 usage.

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "sonaro/core/archive_password.h"

namespace fs = std::filesystem;

namespace {

// Every failure of a command; main prints it and exits with 1.
struct failure_t : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Thrown for a wrong command line. It is a sibling of failure_t rather than a subclass, so main
// can give it exit status 2 and print the usage text, while other exceptions end with status 1.
struct usage_error_t : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct options_t {
  // Filled in when the options are constructed, so the engine's password stays in force unless
  // parse_options overwrites it.
  std::string password = sonaro::archive_password();
  // args[0] is the command and args[1] the archive, so the size checks in the commands count one
  // more than the operands: pack needs 3 for an archive and one input.
  std::vector<std::string> args;  // command, then its operands
};

// One member to be written. An empty source is what tells add_entry to create a folder instead of
// reading a file.
struct entry_t {
  std::string name;  // member name; folders end with "/"
  fs::path source;   // empty for a folder
};

// Turns the code from a failed zip_open into text. The text belongs to the zip_error_t, so it is
// copied into a string before zip_error_fini releases it.
std::string open_error_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

// Closes by discarding, so an exception thrown between opening and zip_close drops the pending
// changes and writes nothing.
struct archive_closer_t {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using archive_ptr = std::unique_ptr<zip_t, archive_closer_t>;

// Opens an archive or throws; the result is not null. A failed zip_open leaves no handle to ask
// for the reason, which is why the error arrives through code.
archive_ptr open_archive(const std::string& path, int flags) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), flags, &code);
  if (!archive && code == ZIP_ER_NOENT) throw failure_t("the archive '" + path + "' does not exist");
  if (!archive) throw failure_t("cannot open archive '" + path + "': " + open_error_text(code));
  return archive_ptr(archive);
}

// Takes --password out wherever it stands, before or after the command, and keeps the other
// arguments in order. When it is given twice the last value wins.
options_t parse_options(int argc, char** argv) {
  options_t options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--password") {
      if (i + 1 >= argc) throw usage_error_t("--password needs a value");
      // The increment consumes the value too, so the loop does not take it for an operand.
      options.password = argv[++i];
    } else if (arg.rfind("--password=", 0) == 0) {
      // 11 is the length of "--password=", so "--password=ab" gives "ab".
      options.password = arg.substr(11);
    } else {
      options.args.push_back(arg);
    }
  }
  return options;
}

// The tree under `dir`, sorted so that an archive's order does not depend on
// the file system.
std::vector<entry_t> tree_entries(const fs::path& dir) {
  std::vector<entry_t> entries;
  for (const auto& item : fs::recursive_directory_iterator(dir)) {
    // The directory's own name is left out: under "models", the file "models/en/a.bin" becomes
    // "en/a.bin".
    const std::string name = item.path().lexically_relative(dir).generic_string();
    if (item.is_directory()) {
      entries.push_back({name + "/", {}});
    } else if (item.is_regular_file()) {
      entries.push_back({name, item.path()});
    } else {
      // Sockets, pipes and dangling links end the whole pack instead of being skipped silently.
      throw failure_t("'" + item.path().string() + "' is neither a file nor a directory");
    }
  }
  // A folder is a prefix of the names below it, so "en/" sorts ahead of "en/a.bin".
  std::sort(entries.begin(), entries.end(), [](const entry_t& a, const entry_t& b) { return a.name < b.name; });
  return entries;
}

// One operand of pack: a directory, a file, or name=file.
std::vector<entry_t> operand_entries(const std::string& operand) {
  // The overloads taking an error code answer false for a path that cannot be examined, where the
  // others would throw before the messages below are reached.
  std::error_code error;
  const fs::path path(operand);
  // An existing path is taken literally before "=" is given a meaning, so a file really called
  // "a=b" is packed under that name.
  if (fs::is_directory(path, error)) return tree_entries(path);
  if (fs::is_regular_file(path, error)) return {{path.filename().string(), path}};
  const size_t equals = operand.find('=');
  if (equals != std::string::npos && fs::exists(path, error) == false) {
    // The split is at the first "=", so "x=dir/a=b" names the member "x" and reads "dir/a=b".
    const std::string name = operand.substr(0, equals);
    const fs::path source = operand.substr(equals + 1);
    if (name.empty()) throw failure_t("empty member name in '" + operand + "'");
    if (!fs::exists(source, error)) throw failure_t("'" + source.string() + "' does not exist");
    if (!fs::is_regular_file(source, error)) throw failure_t("'" + source.string() + "' is not a readable file");
    return {{name, source}};
  }
  if (!fs::exists(path, error)) throw failure_t("'" + operand + "' does not exist");
  throw failure_t("'" + operand + "' is not a file or directory");
}

// Registers one entry and its encryption. libzip reads the file's data during zip_close, so the
// source has to stay in place until pack has closed the archive.
void add_entry(zip_t* archive, const entry_t& entry, const std::string& password) {
  zip_int64_t index = -1;
  if (entry.source.empty()) {
    index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
    if (index < 0) throw failure_t("cannot add folder '" + entry.name + "': " + zip_strerror(archive));
  } else {
    zip_source_t* source = zip_source_file(archive, entry.source.c_str(), 0, -1);
    if (!source) throw failure_t("cannot read '" + entry.source.string() + "': " + zip_strerror(archive));
    index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // zip_file_add takes over the source when it succeeds; after a failure it still belongs to
      // the caller and has to be freed here.
      zip_source_free(source);
      throw failure_t("cannot add member '" + entry.name + "': " + zip_strerror(archive));
    }
  }
  if (zip_file_set_encryption(archive, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256, password.c_str()) != 0) {
    throw failure_t("cannot encrypt member '" + entry.name + "': " + zip_strerror(archive));
  }
}

// Resolves the operands before opening the archive, so a mistyped path fails early. The archive is
// replaced, not extended. Two operands that give the same member name, such as "a/x.bin" and
// "b/x.bin", make pack fail, because entries are added without the overwrite flag.
int pack(const options_t& options) {
  if (options.args.size() < 3) throw usage_error_t("pack needs an archive and at least one file or directory");
  // The 1 asks about encrypting; a libzip build may lack the cryptography for it.
  if (!zip_encryption_method_supported(ZIP_EM_AES_256, 1)) throw failure_t("this libzip cannot write AES-256");
  std::vector<entry_t> entries;
  for (size_t i = 2; i < options.args.size(); ++i) {
    auto more = operand_entries(options.args[i]);
    entries.insert(entries.end(), more.begin(), more.end());
  }
  // Reached when the operands are empty directories, since a directory adds no entry for itself.
  if (entries.empty()) throw failure_t("nothing to pack");
  const std::string& path = options.args[1];
  // libzip writes to a temporary file and renames it on close, so a failure
  // before that leaves any earlier archive untouched.
  archive_ptr archive = open_archive(path, ZIP_CREATE | ZIP_TRUNCATE);
  for (const auto& entry : entries) add_entry(archive.get(), entry, options.password);
  // A failed zip_close leaves the handle open, so its error text can still be read and the owner
  // discards it. After success the handle is gone, and release() keeps the owner from freeing it
  // again.
  if (zip_close(archive.get()) != 0) {
    throw failure_t("cannot write archive '" + path + "': " + zip_strerror(archive.get()));
  }
  archive.release();
  return 0;
}

// Prints names in archive order. ZIP encryption covers member data and not names, so the password
// goes unused here.
int list(const options_t& options) {
  if (options.args.size() != 2) throw usage_error_t("list needs exactly one archive");
  archive_ptr archive = open_archive(options.args[1], ZIP_RDONLY);
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), 0);
    if (!name) throw failure_t(std::string("cannot read entry name: ") + zip_strerror(archive.get()));
    std::cout << name << '\n';
  }
  // Output may still sit in the buffer; flushing first lets the check see a failed write, such as
  // one to a full disk.
  std::cout.flush();
  if (!std::cout) throw failure_t("cannot write to standard output");
  return 0;
}

// Streams one member to standard output in blocks of 64 KiB, so its size does not matter for
// memory. Bytes already written stay written if a later read fails.
int cat(const options_t& options) {
  if (options.args.size() != 3) throw usage_error_t("cat needs an archive and a member name");
  const std::string& path = options.args[1];
  const std::string& member = options.args[2];
  archive_ptr archive = open_archive(path, ZIP_RDONLY);
  // Has to come before zip_fopen, which uses the default password for an encrypted member.
  zip_set_default_password(archive.get(), options.password.c_str());
  if (zip_name_locate(archive.get(), member.c_str(), 0) < 0) {
    throw failure_t("no member '" + member + "' in '" + path + "'");
  }
  zip_file_t* file = zip_fopen(archive.get(), member.c_str(), 0);
  if (!file) throw failure_t("cannot open member '" + member + "': " + zip_strerror(archive.get()));
  std::vector<char> chunk(1 << 16);
  zip_int64_t n = 0;
  // A positive n is a byte count, 0 the end and a negative n an error. A short write leaves the
  // loop with n still positive, so it passes the read check and is reported by the ferror test.
  while ((n = zip_fread(file, chunk.data(), chunk.size())) > 0) {
    if (std::fwrite(chunk.data(), 1, static_cast<size_t>(n), stdout) != static_cast<size_t>(n)) break;
  }
  // The error text belongs to the open member, so it is copied before zip_fclose.
  const std::string read_error = n < 0 ? zip_file_strerror(file) : "";
  zip_fclose(file);
  if (n < 0) throw failure_t("cannot read member '" + member + "': " + read_error);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) throw failure_t("cannot write to standard output");
  return 0;
}

const char* usage_text =
    "usage: zarc [--password P] pack <archive> <dir-or-file | name=file>...\n"
    "       zarc [--password P] list <archive>\n"
    "       zarc [--password P] cat <archive> <member>\n"
    "\n"
    "pack writes a model archive: a directory gives its whole tree, a file its base\n"
    "name, name=file the member name before '='. list prints the member names, cat\n"
    "writes one member to standard output.\n"
    "\n"
    "Every member is encrypted with AES-256 under the archive password. Without\n"
    "--password it is the password the recognition engine opens model archives with,\n"
    "so the engine can load what pack writes; an archive packed with --password P\n"
    "is readable only with the same --password P, and the engine refuses it.\n"
    "\n"
    "Exit status: 0 done, 1 failed, 2 bad command line.\n";

}  // namespace

// Runs one command and turns exceptions into the exit status. The usage_error_t handler has to
// stand first, since the std::exception handler would catch that type as well. Help is recognised
// in the command's place: "zarc list --help" looks for an archive called "--help".
int main(int argc, char** argv) {
  try {
    const options_t options = parse_options(argc, argv);
    const std::string command = options.args.empty() ? "" : options.args[0];
    if (command == "--help" || command == "-h") {
      std::cout << usage_text;
      return 0;
    }
    if (command == "pack") return pack(options);
    if (command == "list") return list(options);
    if (command == "cat") return cat(options);
    throw usage_error_t(command.empty() ? "no command given" : "unknown command '" + command + "'");
  } catch (const usage_error_t& e) {
    std::cerr << "zarc: " << e.what() << '\n' << usage_text;
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "zarc: " << e.what() << '\n';
    return 1;
  }
}
