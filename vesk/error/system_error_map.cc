/*
 * Maps the system's error numbers to portable codes and the codes to texts, and throws exceptions
 * that carry both. The two translation tables are scanned in place, while the texts are loaded
 * into a hash map shared through get_unique_instance. A throw runs from translate_errno and
 * system_error_text into the SystemError constructor, which calls describe_error for the closing
 * part of the message. Numbers without a row become kErrorUnknown.
 */
#include "vesk/error/system_error_map.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "vesk/error/error_base.h"
#include "vesk/instance/unique_instance.h"

namespace vesk {

namespace {

// The text points at a string literal, so the map can keep the bare pointer without owning it.
struct CodeText {
  std::int32_t code;
  const char* text;
};

// Row order carries no meaning, since lookups go through the map. Codes have to be distinct:
// emplace would ignore a second row with the same code, and the map would hold fewer entries than
// the table.
constexpr CodeText kTexts[] = {
    {0, ""},
    {1, "Argument list too long"},
    {2, "Permission denied"},
    {3, "Address already in use"},
    {4, "Address not available"},
    {5, "Address family not supported"},
    {6, "Resource temporarily unavailable"},
    {7, "Connection already in progress"},
    {8, "Bad file descriptor"},
    {9, "Resource busy or locked"},
    {10, "Operation canceled"},
    {11, "Invalid Unicode character"},
    {12, "Software caused connection abort"},
    {13, "Connection refused"},
    {14, "Connection reset by peer"},
    {15, "Destination address required"},
    {16, "File already exists"},
    {17, "Bad address in system call argument"},
    {18, "File too large"},
    {19, "Host is unreachable"},
    {20, "Interrupted system call"},
    {21, "Invalid argument"},
    {22, "I/O error"},
    {23, "Socket is already connected"},
    {24, "Illegal operation on a directory"},
    {25, "Too many symbolic links encountered"},
    {26, "Too many open files"},
    {27, "Message too long"},
    {28, "Name too long"},
    {29, "Network is down"},
    {30, "Network is unreachable"},
    {31, "File table overflow"},
    {32, "No buffer space available"},
    {33, "No such device"},
    {34, "No such file or directory"},
    {35, "Not enough memory"},
    {36, "Machine is not on the network"},
    {37, "Protocol not available"},
    {38, "No space left on device"},
    {39, "Function not implemented"},
    {40, "Socket is not connected"},
    {41, "Not a directory"},
    {42, "Directory not empty"},
    {43, "Socket operation on non-socket"},
    {44, "Operation not supported on socket"},
    {45, "Operation not permitted"},
    {46, "Broken pipe"},
    {47, "Protocol error"},
    {48, "Protocol not supported"},
    {49, "Protocol wrong type for socket"},
    {50, "Result too large"},
    {51, "Read-only file system"},
    {52, "Cannot send after transport endpoint shutdown"},
    {53, "Invalid seek"},
    {54, "No such process"},
    {55, "Connection timed out"},
    {56, "Text file is busy"},
    {57, "Cross-device link not permitted"},
    {-1, "Unknown error"},
    {58, "End of file"},
    {59, "No such device or address"},
    {60, "Too many links"},
    {61, "Host is down"},
    {62, "Remote I/O error"},
};
// A row added or lost stops the build here. The test of the map's size expects the same number.
static_assert(std::size(kTexts) == 64);

// One portable code with the Windows codes that fold into it, so the translation cannot be
// reversed.
struct Win32Row {
  std::int32_t code;
  std::initializer_list<std::uint32_t> win32;
};

// Portable codes without a Windows counterpart here, such as 15 and 18, have no row. A Windows
// code should appear once, because the scan stops at the first match.
const Win32Row kWin32[] = {
    {0, {0}},
    {1, {208}},
    {2, {740, 998, 10013}},
    {3, {1227, 10048}},
    {4, {10049}},
    {5, {10047}},
    {6, {10035}},
    {7, {10037}},
    {8, {6, 1004}},
    {9, {32, 33, 231}},
    {10, {995, 10004}},
    {11, {1113}},
    {12, {1236, 10053}},
    {13, {1225, 10061}},
    {14, {64, 10054}},
    {16, {80, 183}},
    {17, {111, 10014}},
    {19, {1232, 10065}},
    {21, {13, 87, 122, 131, 1464, 10022, 10044, 10046}},
    {22, {23, 31, 110, 156, 205, 1101, 1102, 1103, 1104, 1106, 1111, 1117, 1129, 1165, 1166, 1393}},
    {23, {10056}},
    {24, {1}},
    {25, {1921}},
    {26, {4, 10024}},
    {27, {10040}},
    {28, {206}},
    {30, {1231, 10051}},
    {32, {10055}},
    {34, {2, 3, 15, 123, 126, 161, 203, 267, 4392, 11001, 11004}},
    {35, {8, 14}},
    {38, {39, 82, 112, 277, 1100}},
    {40, {2250, 10057}},
    {42, {145}},
    {43, {10038}},
    {44, {50}},
    {45, {5, 1314}},
    {46, {230, 232, 233, 10058}},
    {48, {10043}},
    {51, {19}},
    {55, {121, 10060}},
    {57, {17}},
    {58, {109}},
};

// Our pipes are sockets, so the errno values meet the portable codes by
// meaning. A peer that closes mid-read is reported as end of file elsewhere.
constexpr struct {
  // Written with the errno macros because the numbers differ between platforms. On Linux
  // EWOULDBLOCK equals EAGAIN and ENOTSUP equals EOPNOTSUPP, so those names need no rows of their
  // own.
  int errno_value;
  std::int32_t code;
} kErrno[] = {
    {0, 0},
    {E2BIG, 1},
    {EACCES, 2},
    {EADDRINUSE, 3},
    {EADDRNOTAVAIL, 4},
    {EAFNOSUPPORT, 5},
    {EAGAIN, 6},
    {EALREADY, 7},
    {EBADF, 8},
    {EBUSY, 9},
    {ECANCELED, 10},
    {EILSEQ, 11},
    {ECONNABORTED, 12},
    {ECONNREFUSED, 13},
    {ECONNRESET, 14},
    {EDESTADDRREQ, 15},
    {EEXIST, 16},
    {EFAULT, 17},
    {EFBIG, 18},
    {EHOSTUNREACH, 19},
    {EINTR, 20},
    {EINVAL, 21},
    {EIO, 22},
    {EISCONN, 23},
    {EISDIR, 24},
    {ELOOP, 25},
    {EMFILE, 26},
    {EMSGSIZE, 27},
    {ENAMETOOLONG, 28},
    {ENETDOWN, 29},
    {ENETUNREACH, 30},
    {ENFILE, 31},
    {ENOBUFS, 32},
    {ENODEV, 33},
    {ENOENT, 34},
    {ENOMEM, 35},
    {ENONET, 36},
    {ENOPROTOOPT, 37},
    {ENOSPC, 38},
    {ENOSYS, 39},
    {ENOTCONN, 40},
    {ENOTDIR, 41},
    {ENOTEMPTY, 42},
    {ENOTSOCK, 43},
    {EOPNOTSUPP, 44},
    {EPERM, 45},
    {EPIPE, 46},
    {EPROTO, 47},
    {EPROTONOSUPPORT, 48},
    {EPROTOTYPE, 49},
    {ERANGE, 50},
    {EROFS, 51},
    {ESHUTDOWN, 52},
    {ESPIPE, 53},
    {ESRCH, 54},
    {ETIMEDOUT, 55},
    {ETXTBSY, 56},
    {EXDEV, 57},
    {ENXIO, 59},
    {EMLINK, 60},
    {EHOSTDOWN, 61},
    {EREMOTEIO, 62},
};

// Keeps the reference after the first call, so later lookups skip the search for the shared
// instance. Initialisation of the static is thread-safe, and if it throws, the next call tries
// again.
const SystemErrorMap& error_map() {
  static const SystemErrorMap& map = get_unique_instance<SystemErrorMap>();
  return map;
}

}  // namespace

// Reserving for the whole table first avoids rehashing while the rows go in.
SystemErrorMap::SystemErrorMap() {
  texts_.reserve(std::size(kTexts));
  for (const CodeText& row : kTexts) texts_.emplace(row.code, row.text);
}

// The returned text is a literal and outlives the map.
const char* SystemErrorMap::find(std::int32_t code) const {
  auto it = texts_.find(code);
  return it == texts_.end() ? nullptr : it->second;
}

// The two results show different numbers. Code 99 with native 7 has no entry and reports the 7;
// code -1 with native 38 does have one and reads "VESK system error code -1: Unknown error",
// without the 38. For a number that could not be translated, the native value therefore has to
// come from the context.
std::string describe_error(std::int32_t code, std::int64_t native_code) {
  const char* text = error_map().find(code);
  if (text == nullptr) return "Unknown error, original error code: " + std::to_string(native_code);
  return "VESK system error code " + std::to_string(code) + ": " + text;
}

// Relies on the GNU form of strerror_r, which returns a pointer; the POSIX form returns an int.
// The bracketed number is the value as passed in, before the cast to int.
std::string system_error_text(std::int64_t native_code) {
  char buffer[256];
  // The GNU strerror_r returns its text, which need not be in the buffer.
  const char* text = ::strerror_r(static_cast<int>(native_code), buffer, sizeof buffer);
  if (text == nullptr || *text == '\0')
    throw std::runtime_error("Failed to retrieve error message string");
  return std::string(text) + " [Error code = " + std::to_string(native_code) + "]";
}

// Searches the rows in order, each with its list: 233 is found in the row of 46, while 38 is in
// none and gives -1. The table is small and errors are rare, so a linear scan is enough.
std::int32_t translate_win32_error(std::uint32_t win32_code) {
  for (const Win32Row& row : kWin32)
    for (std::uint32_t w : row.win32)
      if (w == win32_code) return row.code;
  return kErrorUnknown;
}

// An errno of 0 has a row and gives 0, so it is not reported as unknown.
std::int32_t translate_errno(int errno_value) {
  for (const auto& row : kErrno)
    if (row.errno_value == errno_value) return row.code;
  return kErrorUnknown;
}

// errno is read after the caller's arguments have been built, so nothing between the failed call
// and this point may change it. A caller that has other work to do first should save the value and
// use the overload below.
void throw_system_error(const std::string& location, const std::string& text) {
  throw_system_error(location, text, errno);
}

// Joins location and text without a separator, so text has to end with its own, as in "Unable to
// create a pipe: ". The reason then appears twice: the system's wording with the native number,
// followed by the portable code's wording. If system_error_text finds no text, its
// std::runtime_error leaves here in place of a SystemError.
void throw_system_error(const std::string& location, const std::string& text, int errno_value) {
  throw SystemError(translate_errno(errno_value), errno_value,
                    location + text + system_error_text(errno_value));
}

}  // namespace vesk
