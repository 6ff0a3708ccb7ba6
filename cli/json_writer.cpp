/*
 * Writes a JSON document straight to the stream, holding back no text, so calls must come in
 * document order. Every value and key first passes through BeforeValue, which places the comma,
 * line break and indentation from the stack `written_`; the Begin methods push a level there and
 * Close pops it. Text is escaped and repaired byte by byte in JsonQuoted, which relies on
 * Utf8SequenceLength to tell whole characters from stray bytes.
 */
#include "cli/json_writer.h"

#include <cstdio>

namespace korvane::cli {

namespace {

// The length of the valid UTF-8 sequence starting at `at`, or 0 when none starts there.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  // Bounds for the second byte only; some lead bytes narrow them below, while later bytes keep the
  // full range 80 to BF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead < 0x80) {
    return 1;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
    high = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is refused before its missing bytes would be read.
  if (at + length > text.size()) {
    return 0;
  }
  if (byte(at + 1) < low || byte(at + 1) > high) {
    return 0;
  }
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) {
      return 0;
    }
  }
  return length;
}

}  // namespace

std::string JsonQuoted(std::string_view text) {
  std::string quoted = "\"";
  for (std::size_t at = 0; at < text.size();) {
    const char c = text[at];
    const std::size_t length = Utf8SequenceLength(text, at);
    if (length == 0) {
      quoted += "\xEF\xBF\xBD";  // U+FFFD
      // Moves on by one byte only, so a valid character right after a bad byte survives. A text
      // ending in the cut-off pair E2 82 yields two replacement characters.
      ++at;
      continue;
    }
    if (length > 1) {
      quoted.append(text.substr(at, length));
      at += length;
      continue;
    }
    switch (c) {
      case '"':
        quoted += "\\\"";
        break;
      case '\\':
        quoted += "\\\\";
        break;
      case '\n':
        quoted += "\\n";
        break;
      case '\r':
        quoted += "\\r";
        break;
      case '\t':
        quoted += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
          quoted += escaped;
        } else {
          quoted += c;
        }
    }
    ++at;
  }
  return quoted + "\"";
}

JsonWriter::~JsonWriter() {
  // An unclosed level or a writer that wrote nothing gets no newline.
  if (started_ && written_.empty()) {
    out_ << "\n";
  }
}

void JsonWriter::NewLine() {
  out_ << "\n" << std::string(2 * written_.size(), ' ');
}

void JsonWriter::BeforeValue() {
  started_ = true;
  // Key() has already placed the comma and indentation for this member, so its value follows on
  // the same line.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!written_.empty()) {
    if (written_.back()) {
      out_ << ",";
    }
    written_.back() = true;
    NewLine();
  }
}

void JsonWriter::BeginObject() {
  BeforeValue();
  out_ << "{";
  written_.push_back(false);
}

void JsonWriter::Close(char bracket) {
  const bool any = written_.back();
  // Popped before NewLine() so that the bracket lines up with the level outside. An empty object
  // or array skips the line break and comes out as {} or []. A level must be open here.
  written_.pop_back();
  if (any) {
    NewLine();
  }
  out_ << bracket;
}

void JsonWriter::EndObject() {
  Close('}');
}

void JsonWriter::BeginArray() {
  BeforeValue();
  out_ << "[";
  written_.push_back(false);
}

void JsonWriter::EndArray() {
  Close(']');
}

void JsonWriter::Key(std::string_view name) {
  // Counts the key as the item of its level; the flag set afterwards keeps the value from being
  // counted again.
  BeforeValue();
  out_ << JsonQuoted(name) << ": ";
  after_key_ = true;
}

void JsonWriter::String(std::string_view text) {
  BeforeValue();
  out_ << JsonQuoted(text);
}

void JsonWriter::Number(std::int64_t value) {
  BeforeValue();
  out_ << value;
}

void JsonWriter::Bool(bool value) {
  BeforeValue();
  out_ << (value ? "true" : "false");
}

void JsonWriter::Null() {
  BeforeValue();
  out_ << "null";
}

void JsonWriter::Member(std::string_view name, std::string_view text) {
  Key(name);
  String(text);
}

void JsonWriter::Member(std::string_view name, std::int64_t value) {
  Key(name);
  Number(value);
}

void JsonWriter::Member(std::string_view name, bool value) {
  Key(name);
  Bool(value);
}

void JsonWriter::Member(std::string_view name, const std::optional<bool>& value) {
  Key(name);
  if (value) {
    Bool(*value);
  } else {
    Null();
  }
}

void JsonWriter::TextOrNull(std::string_view name, std::string_view text) {
  Key(name);
  if (text.empty()) {
    Null();
  } else {
    String(text);
  }
}

void JsonWriter::Strings(std::string_view name, const std::vector<std::string>& texts) {
  Key(name);
  BeginArray();
  for (const std::string& text : texts) {
    String(text);
  }
  EndArray();
}

}  // namespace korvane::cli
