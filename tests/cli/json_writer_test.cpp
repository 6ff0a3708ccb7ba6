/*
 * Compares the text that JsonQuoted and JsonWriter produce, byte for byte, with text written out
 * by hand. A table of strings covers the quoting; one nested document, written into a string
 * stream and compared whole, covers indents, commas, nulls and line ends.
 */
#include "cli/json_writer.h"

#include <gtest/gtest.h>

#include <sstream>

namespace korvane::cli {
namespace {

TEST(JsonQuotedTest, EscapesWhatJsonForbidsAndRepairsBrokenUtf8) {
  struct Case {
    std::string text;
    std::string quoted;
  };
  // A broken sequence gives one U+FFFD (EF BF BD) per byte, not one for the sequence: the cut-off
  // pair E2 9C becomes two of them, the three bytes of the surrogate three.
  const Case cases[] = {
      {"FT232R USB UART", "\"FT232R USB UART\""},
      {"say \"hi\"\\", "\"say \\\"hi\\\"\\\\\""},
      {"a\nb\tc\rd", "\"a\\nb\\tc\\rd\""},
      {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\""},
      {std::string("nul\0in", 6), "\"nul\\u0000in\""},
      {"Gr\xc3\xbc\xc3\x9f \xe2\x9c\x93 \xf0\x9f\x94\x8c",
       "\"Gr\xc3\xbc\xc3\x9f \xe2\x9c\x93 \xf0\x9f\x94\x8c\""},
      // A lone continuation byte, a truncated sequence, an overlong form, a surrogate, beyond U+10FFFF.
      {"a\x80z", "\"a\xef\xbf\xbdz\""},
      {"a\xe2\x9c", "\"a\xef\xbf\xbd\xef\xbf\xbd\""},
      {"\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
      {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
      {"\xf4\x90\x80\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JsonQuoted(c.text), c.quoted) << c.text;
  }
}

TEST(JsonWriterTest, NestsObjectsAndArraysWithOneMemberALine) {
  std::ostringstream out;
  {
    // The writer lives in a block of its own, so it is gone before `out` is read.
    JsonWriter json(out);
    json.BeginObject();
    json.Member("schema", "korvane-ports/1");
    json.Member("count", 2);
    json.Member("allowed", std::optional<bool>());
    // An empty text becomes null, like the empty optional above.
    json.TextOrNull("driver", "");
    json.Key("ports");
    json.BeginArray();
    json.BeginObject();
    json.Member("name", "/dev/ttyUSB0");
    json.Member("open", true);
    json.EndObject();
    // An object or array without members must stay on one line.
    json.BeginObject();
    json.EndObject();
    json.EndArray();
    json.Strings("notes", {});
    json.EndObject();
  }
  EXPECT_EQ(out.str(),
            "{\n"
            "  \"schema\": \"korvane-ports/1\",\n"
            "  \"count\": 2,\n"
            "  \"allowed\": null,\n"
            "  \"driver\": null,\n"
            "  \"ports\": [\n"
            "    {\n"
            "      \"name\": \"/dev/ttyUSB0\",\n"
            "      \"open\": true\n"
            "    },\n"
            "    {}\n"
            "  ],\n"
            "  \"notes\": []\n"
            "}\n");
}

}  // namespace
}  // namespace korvane::cli
