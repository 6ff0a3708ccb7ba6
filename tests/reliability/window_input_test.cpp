// Bad input in the window's three edit fields: very long texts, text that is not ASCII (valid and invalid
// UTF-8), control characters and NUL bytes. Whatever is typed, a start button shows the conversion error
// quoting the text, sends nothing, and leaves the window ready for the next try.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "common/app_state.h"
#include "tests/app/form_fixture.h"

namespace korvane::testing {
namespace {

struct BadText {
  const char* what;
  std::string text;
};

void PrintTo(const BadText& c, std::ostream* os) {
  *os << c.what;
}

std::string Nul(const char* before, const char* after) {
  return std::string(before) + std::string(1, '\0') + after;
}

const BadText kBadTexts[] = {
    {"5000 decimal digits", std::string(5000, '7')},
    {"4000 letters", std::string(4000, 'A')},
    {"dollar and 3000 hex digits", "$" + std::string(3000, 'F')},
    {"3000 spaces", std::string(3000, ' ')},
    {"3000 spaces, a digit and a space", std::string(3000, ' ') + "5 "},
    {"64 KiB of every byte but NUL",
     [] {
       std::string text;
       for (int i = 0; i < 65536; ++i) {
         text += static_cast<char>(1 + (i * 37 + 11) % 255);
       }
       return text;
     }()},
    {"fullwidth digit", "\xEF\xBC\x95"},           // U+FF15
    {"Arabic-Indic digits", "\xD9\xA3\xD9\xA4"},   // U+0663 U+0664
    {"dollar and A with diaeresis", "$\xC3\x84"},  // "$Ä"
    {"emoji", "\xF0\x9F\x98\x80"},                 // U+1F600
    {"superscript two", "\xC2\xB2"},               // U+00B2
    {"lone byte FF", "\xFF"},                      // never valid UTF-8
    {"truncated sequence", "1\xC3"},               // a lead byte with nothing after it
    {"stray continuation bytes", "$\x80\x80"},
    {"overlong encoding of 1", "\xC0\xB1"},
    {"tab before", "\t5"},
    {"tab after", "5\t"},
    {"newline after", "$1F\n"},
    {"newline alone", "\n"},
    {"carriage return", "1\r"},
    {"control byte 01", "\x01"},
    {"escape sequence", "\x1B[2J"},
    {"delete", "\x7F"},
};

// Texts with a NUL byte. The conversion refuses them and nothing is sent, but the error display shows the
// text only up to the NUL ("'1." for "1", NUL, "2"): the message travels as a C string. Disabled until that
// is fixed; run with --gtest_also_run_disabled_tests to see it.
const BadText kTextsWithNul[] = {
    {"NUL alone", std::string(1, '\0')},
    {"NUL between digits", Nul("1", "2")},
    {"NUL after hex", Nul("$1F", "")},
    {"NUL before digits", Nul("", "12")},
    {"64 KiB of all bytes",
     [] {
       std::string text;
       for (int i = 0; i < 65536; ++i) {
         text += static_cast<char>((i * 37 + 11) % 256);
       }
       return text;
     }()},
};

// The three fields, in the order the start buttons convert them.
enum class Field { kPage, kAddress, kData };

struct InputCase {
  Field field;
  BadText bad;
};

void PrintTo(const InputCase& c, std::ostream* os) {
  static const char* const kNames[] = {"page", "address", "data"};
  *os << kNames[static_cast<int>(c.field)] << ": ";
  PrintTo(c.bad, os);
}

template <std::size_t N>
std::vector<InputCase> InEveryField(const BadText (&texts)[N]) {
  std::vector<InputCase> cases;
  for (const Field field : {Field::kPage, Field::kAddress, Field::kData}) {
    for (const BadText& bad : texts) {
      cases.push_back({field, bad});
    }
  }
  return cases;
}

class WindowInputTest : public FormTest, public ::testing::WithParamInterface<InputCase> {
 protected:
  void SetUp() override {
    Create();
    ASSERT_EQ(form->Label_Status->Caption(), "Status: OK");
  }
};

TEST_P(WindowInputTest, BadTextShowsTheConversionErrorSendsNothingAndTheWindowStaysReady) {
  const InputCase& c = GetParam();
  const std::string& text = c.bad.text;
  const std::string expected_message = "'" + text + "' is not a valid integer value.";
  for (platform::TButton* start : {form->Button_GotoPageAddr, form->Button_ChangeData}) {
    SCOPED_TRACE(start->Name());
    toolkit.dialogs.clear();
    EnterTargets(c.field == Field::kPage ? text : "$1", c.field == Field::kAddress ? text : "$22",
                 c.field == Field::kData ? text : "$33");
    const std::size_t written = port.written.size();
    start->Click();

    ASSERT_EQ(toolkit.dialogs.size(), 1u);
    EXPECT_EQ(toolkit.dialogs[0].caption, "Korvane");
    EXPECT_EQ(toolkit.dialogs[0].icon, platform::DialogIcon::Stop);
    EXPECT_FALSE(toolkit.dialogs[0].confirmation);
    EXPECT_EQ(toolkit.dialogs[0].text, expected_message)
        << "shown " << toolkit.dialogs[0].text.size() << " bytes, the text has " << text.size();
    EXPECT_EQ(port.written.size(), written) << "bytes went out";
    EXPECT_FALSE(form->Timer1->Enabled());
    EXPECT_FALSE(toolkit.timer_running);
    EXPECT_FALSE(AppState.GotoActive || AppState.ChangeActive);
    EXPECT_EQ(ActionButtons(), AllEnabled());
    EXPECT_TRUE(form->Button_Stop->Enabled());
    EXPECT_TRUE(form->RadioGroup1->Enabled());
    EXPECT_EQ(form->Label_Status->Caption(), "Status: OK");
  }

  // The window is still fully usable: the corrected text starts the operation.
  toolkit.dialogs.clear();
  EnterTargets("$1", "$22", "$33");
  form->Button_GotoPageAddr->Click();
  EXPECT_TRUE(toolkit.dialogs.empty());
  EXPECT_TRUE(AppState.GotoActive);
  RunToEnd();
  EXPECT_FALSE(form->Timer1->Enabled());
  EXPECT_EQ(adapter.model().page(), 0x1);
  EXPECT_EQ(adapter.model().address(), 0x22);
}

INSTANTIATE_TEST_SUITE_P(EditFields, WindowInputTest, ::testing::ValuesIn(InEveryField(kBadTexts)));
INSTANTIATE_TEST_SUITE_P(NulInText, WindowInputTest, ::testing::ValuesIn(InEveryField(kTextsWithNul)));

// Long texts that are valid: the length alone is no reason to refuse a text.
class LongTextTest : public FormTest {};

TEST_F(LongTextTest, LongValidTextsConvert) {
  Create();
  struct Case {
    const char* what;
    std::string page, address, data;
  };
  const Case cases[] = {
      {"3000 leading spaces", std::string(3000, ' ') + "3", std::string(3000, ' ') + "$44", "5"},
      {"4000 leading zeros", "$" + std::string(4000, '0') + "2", std::string(4000, '0') + "17",
       "0x" + std::string(4000, '0') + "FF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    toolkit.dialogs.clear();
    EnterTargets(c.page, c.address, c.data);
    form->Button_ChangeData->Click();
    EXPECT_TRUE(toolkit.dialogs.empty());
    EXPECT_TRUE(AppState.ChangeActive);
    form->Button_Stop->Click();
  }
  EXPECT_EQ(AppState.TargetData, 0xFF);
  EXPECT_EQ(AppState.TargetAddr, 17);
  EXPECT_EQ(AppState.TargetPage, 2);
}

}  // namespace
}  // namespace korvane::testing
