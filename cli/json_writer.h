// JSON for scripts and bug reports: one document written as it is built, two spaces a level, members in the
// order they are written. Text goes out as valid UTF-8 whatever it held (a device's own texts may hold any
// byte): every byte that is not part of a valid UTF-8 sequence becomes U+FFFD.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::cli {

class JsonWriter {
 public:
  explicit JsonWriter(std::ostream& out) : out_(out) {}
  // Ends the document with a newline once every object and array is closed.
  ~JsonWriter();
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  // The next member's name, inside an object.
  void Key(std::string_view name);

  void String(std::string_view text);
  void Number(std::int64_t value);
  void Bool(bool value);
  void Null();

  // A member: the name and its value; an empty optional is null.
  void Member(std::string_view name, std::string_view text);
  void Member(std::string_view name, const char* text) { Member(name, std::string_view(text)); }
  void Member(std::string_view name, std::int64_t value);
  void Member(std::string_view name, int value) { Member(name, static_cast<std::int64_t>(value)); }
  void Member(std::string_view name, bool value);
  void Member(std::string_view name, const std::optional<bool>& value);
  // A member whose value is text, or null when the text is empty (a fact the system did not give).
  void TextOrNull(std::string_view name, std::string_view text);
  void Strings(std::string_view name, const std::vector<std::string>& texts);

 private:
  void BeforeValue();
  void NewLine();
  void Close(char bracket);

  std::ostream& out_;
  // One entry a level: whether something has been written in it yet.
  std::vector<bool> written_;
  bool after_key_ = false;
  bool started_ = false;
};

// `text` as a JSON string, quotes included.
std::string JsonQuoted(std::string_view text);

}  // namespace korvane::cli
