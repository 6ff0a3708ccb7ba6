#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace korvane::testing {

// Unsets a variable for the length of a test and restores it afterwards.
class VariableUnset {
 public:
  explicit VariableUnset(const char* name) : name_(name) {
    if (const char* value = std::getenv(name)) {
      saved_ = value;
    }
    Set(nullptr);
  }
  ~VariableUnset() { Set(saved_ ? saved_->c_str() : nullptr); }
  VariableUnset(const VariableUnset&) = delete;
  VariableUnset& operator=(const VariableUnset&) = delete;

 private:
  void Set(const char* value) {
#ifdef _WIN32
    _putenv_s(name_, value != nullptr ? value : "");
#else
    if (value != nullptr)
      setenv(name_, value, 1);
    else
      unsetenv(name_);
#endif
  }
  const char* name_;
  std::optional<std::string> saved_;
};

}  // namespace korvane::testing
