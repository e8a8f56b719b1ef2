#pragma once
// The support library's exception family. Messages raised by the library
// start with a location prefix "[file:line]: ".

#include <cstdint>
#include <exception>
#include <string>

namespace vesk {

class ErrorBase : public std::exception {
 public:
  ErrorBase() = default;
  explicit ErrorBase(std::string message) : message_(std::move(message)) {}
  ~ErrorBase() override;

  // The message; an empty one is first replaced by default_message().
  const char* what() const noexcept override;
  // The message after its "[...]: " prefix, or the whole message without one.
  std::string message_without_location() const;
  virtual const char* default_message() const noexcept;

 private:
  mutable std::string message_;
};

class SystemError : public ErrorBase {
 public:
  // Message: context + ". " + describe_error(code, native_code).
  SystemError(std::int32_t code, std::int64_t native_code, const std::string& context);
  ~SystemError() override;

  std::int32_t code() const noexcept { return code_; }
  std::int64_t native_code() const noexcept { return native_code_; }

 private:
  std::int32_t code_;
  std::int64_t native_code_;
};

class UnreachableError : public ErrorBase {
 public:
  using ErrorBase::ErrorBase;
  ~UnreachableError() override;
  const char* default_message() const noexcept override;
};

class NotSupported : public ErrorBase {
 public:
  using ErrorBase::ErrorBase;
  ~NotSupported() override;
  const char* default_message() const noexcept override;
};

class BufferError : public ErrorBase {
 public:
  using ErrorBase::ErrorBase;
  ~BufferError() override;
  const char* default_message() const noexcept override;
};

// "[file:line]: "
std::string location_prefix(const char* file, int line);

}  // namespace vesk

#define VESK_LOCATION() ::vesk::location_prefix(__FILE__, __LINE__)
