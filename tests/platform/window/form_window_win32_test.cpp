// The real window on the Win32 back end, measured on screen with the font it uses: every text a label can
// show fits inside the window, no control overlaps another, every caption fits its control, the design is
// scaled by the screen's DPI, and a label that grows or shrinks is repainted whole.
//
// KORVANE_EXPECT_DPI, when set, is the DPI the screen must have, so that a run on a scaled screen cannot
// pass unscaled.
#include "platform/window/win32/native_window_win32.h"
// The window layer has a method of this name; the system header's macro would rename it here only.
#undef MessageBox

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/form_main.h"
#include "common/app_state.h"
#include "platform/window/application.h"
#include "platform/window/native_toolkit.h"
#include "tests/support/adapter_on_fake_port.h"
#include "tests/support/fake_serial_system.h"

namespace korvane::testing {
namespace {

using platform::ControlKind;
using platform::TControl;

constexpr int kDesignDpi = 96;

std::string Describe(const RECT& rect) {
  std::ostringstream text;
  text << "(" << rect.left << "," << rect.top << ")-(" << rect.right << "," << rect.bottom << ")";
  return text.str();
}

// A child window's rectangle in its parent's client area.
RECT RectInParent(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  MapWindowPoints(nullptr, GetParent(window), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

bool Inside(const RECT& inner, const RECT& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

bool Overlap(const RECT& a, const RECT& b) {
  RECT common{};
  return IntersectRect(&common, &a, &b) != FALSE;
}

// The size of a text in the font the window draws with.
SIZE Extent(HWND window, const std::string& text) {
  HDC dc = GetDC(window);
  HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(window, WM_GETFONT, 0, 0)));
  SIZE size{};
  GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, previous);
  ReleaseDC(window, dc);
  return size;
}

// One window of a control: a radio group shows as its box and one piece per button.
struct Piece {
  std::string name;
  const TControl* control;
  HWND window;
  bool radio_item;
  std::string caption;
};

// The room a window's own drawing leaves for its caption: a button's edges, a radio button's circle, a group
// box's frame, an edit field's margins.
SIZE CaptionRoom(const Piece& piece, int (*px)(int)) {
  RECT client{};
  GetClientRect(piece.window, &client);
  SIZE room{client.right, client.bottom};
  if (piece.radio_item) {
    room.cx -= GetSystemMetrics(SM_CXMENUCHECK) + px(4);
    return room;
  }
  switch (piece.control->Kind()) {
    case ControlKind::Button:
      room.cx -= 2 * px(4);
      room.cy -= 2 * px(2);
      break;
    case ControlKind::RadioGroup:
      room.cx -= 2 * px(8);
      break;
    case ControlKind::Edit: {
      const auto margins = static_cast<DWORD>(SendMessageA(piece.window, EM_GETMARGINS, 0, 0));
      room.cx -= LOWORD(margins) + HIWORD(margins);
      break;
    }
    case ControlKind::Label:
      break;
  }
  return room;
}

// Every text a read-back label shows: "$" alone, or "$" and the value in hexadecimal.
std::vector<std::string> ReadbackTexts(const char* format) {
  std::vector<std::string> texts{"$"};
  for (unsigned value = 0; value <= 0xFF; ++value) {
    char text[8];
    std::snprintf(text, sizeof text, format, value);
    texts.emplace_back(text);
  }
  return texts;
}

class Win32FormTest : public ::testing::Test {
 protected:
  Win32FormTest() : adapter(port), toolkit(platform::CreateNativeToolkit()) {
    AppState = TAppState{};
    platform::Application.SetToolkit(toolkit.get());
    platform::Application.SetTitleFromProgramPath("korvane.exe");
    platform::Application.CreateForm(form);
    toolkit->Realize(*form);
    ShowWindow(Form(), SW_SHOWNOACTIVATE);
    Paint();
  }
  ~Win32FormTest() override {
    DestroyWindow(Form());
    platform::Application.Reset();
    platform::Application.SetToolkit(nullptr);
  }

  static HWND Form() { return platform::NativeFormWindow(); }
  static HWND Window(const TControl* control) { return platform::NativeWindowsOf(*control).front(); }
  static RECT Client() {
    RECT client{};
    GetClientRect(Form(), &client);
    return client;
  }
  // Paints what is waiting to be painted, as the event loop does between events.
  static void Paint() { RedrawWindow(Form(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN); }

  static int Dpi() {
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi;
  }
  static int Px(int design) { return MulDiv(design, Dpi(), kDesignDpi); }

  std::vector<Piece> Pieces() const {
    std::vector<Piece> pieces;
    for (const auto& control : form->Controls()) {
      const std::vector<HWND> windows = platform::NativeWindowsOf(*control);
      pieces.push_back({control->Name(), control.get(), windows.front(), false, control->Caption()});
      // A radio group's buttons, after its box.
      for (std::size_t i = 1; i < windows.size(); ++i) {
        const auto& group = static_cast<const platform::TRadioGroup&>(*control);
        pieces.push_back({control->Name() + " item " + std::to_string(i - 1), control.get(), windows[i], true,
                          group.Items.at(i - 1)});
      }
    }
    return pieces;
  }

  // What is wrong with a label showing a text: outside the window, narrower than the text, or on top of
  // another control.
  std::vector<std::string> LabelFaults(const platform::TLabel* label, const std::string& text) const {
    std::vector<std::string> faults;
    const HWND window = Window(label);
    const RECT rect = RectInParent(window);
    const SIZE size = Extent(window, text);
    const std::string what = label->Name() + " showing \"" + text + "\" at " + Describe(rect);
    if (!Inside(rect, Client()))
      faults.push_back(what + " reaches outside the client area " + Describe(Client()));
    if (rect.right - rect.left < size.cx || rect.bottom - rect.top < size.cy)
      faults.push_back(what + " is smaller than its text, " + std::to_string(size.cx) + "x" +
                       std::to_string(size.cy));
    for (const Piece& other : Pieces()) {
      if (other.control != label && Overlap(rect, RectInParent(other.window)))
        faults.push_back(what + " overlaps " + other.name + " at " + Describe(RectInParent(other.window)));
    }
    return faults;
  }

  // Every control where the design has it and the design's font, both scaled to a DPI.
  void ExpectLaidOutAt(int dpi) const {
    const auto at = [dpi](int design) { return MulDiv(design, dpi, kDesignDpi); };
    LOGFONTA font{};
    GetObjectA(reinterpret_cast<HGDIOBJ>(SendMessageA(Window(form->Label1), WM_GETFONT, 0, 0)), sizeof font,
               &font);
    EXPECT_EQ(font.lfHeight, at(form->FontHeight));
    EXPECT_STREQ(font.lfFaceName, form->FontName.c_str());
    for (const auto& control : form->Controls()) {
      const RECT rect = RectInParent(Window(control.get()));
      EXPECT_EQ(rect.left, at(control->Left())) << control->Name() << " at " << dpi << " DPI";
      EXPECT_EQ(rect.top, at(control->Top())) << control->Name() << " at " << dpi << " DPI";
      // A label's size is its text's.
      if (control->Kind() != ControlKind::Label) {
        EXPECT_EQ(rect.right - rect.left, at(control->Width())) << control->Name() << " at " << dpi << " DPI";
        EXPECT_EQ(rect.bottom - rect.top, at(control->Height()))
            << control->Name() << " at " << dpi << " DPI";
      }
    }
  }

  FakeSerialSystem port;
  AdapterOnFakePort adapter;
  std::unique_ptr<platform::Toolkit> toolkit;
  TForm_Main* form = nullptr;
};

TEST_F(Win32FormTest, EveryTextALabelCanShowFitsInsideTheWindow) {
  const struct {
    platform::TLabel* label;
    std::vector<std::string> texts;
  } shown[] = {
      {form->Label_Status,
       {StatusOk, StatusError, StatusNoAnswer, StoreCancelled, StoreAcknowledged, StoreNotAcknowledged}},
      {form->Label_Page, ReadbackTexts("$%X")},
      {form->Label_Address, ReadbackTexts("$%02X")},
      {form->Label_Data, ReadbackTexts("$%02X")},
  };
  std::vector<std::string> faults;
  for (const auto& [label, texts] : shown) {
    for (const std::string& text : texts) {
      label->SetCaption(text);
      for (const std::string& fault : LabelFaults(label, text))
        faults.push_back(fault);
    }
  }
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults, the first: " << faults.front();
}

TEST_F(Win32FormTest, NoControlOverlapsAnotherAndEveryCaptionFits) {
  const std::vector<Piece> pieces = Pieces();
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const Piece& piece = pieces[i];
    const RECT rect = RectInParent(piece.window);
    EXPECT_TRUE(Inside(rect, Client()))
        << piece.name << " at " << Describe(rect) << " reaches outside " << Describe(Client());
    for (std::size_t j = i + 1; j < pieces.size(); ++j) {
      const Piece& other = pieces[j];
      const RECT other_rect = RectInParent(other.window);
      if (piece.control == other.control && !piece.radio_item) {
        EXPECT_TRUE(Inside(other_rect, rect)) << other.name << " lies outside its group " << Describe(rect);
      } else {
        EXPECT_FALSE(Overlap(rect, other_rect)) << piece.name << " at " << Describe(rect) << " overlaps "
                                                << other.name << " at " << Describe(other_rect);
      }
    }
    const SIZE text = Extent(piece.window, piece.caption);
    const SIZE room = CaptionRoom(piece, Px);
    EXPECT_TRUE(text.cx <= room.cx && text.cy <= room.cy)
        << piece.name << ": \"" << piece.caption << "\" is " << text.cx << "x" << text.cy << ", the room "
        << room.cx << "x" << room.cy;
  }
}

TEST_F(Win32FormTest, DesignIsScaledByTheScreenDpi) {
  if (const char* expected = std::getenv("KORVANE_EXPECT_DPI")) {
    ASSERT_EQ(Dpi(), std::atoi(expected)) << "the screen's DPI";
  }
  RECT outer{};
  GetWindowRect(Form(), &outer);
  EXPECT_EQ(outer.left, Px(form->Left));
  EXPECT_EQ(outer.top, Px(form->Top));
  EXPECT_EQ(outer.right - outer.left, Px(form->Width));
  EXPECT_EQ(outer.bottom - outer.top, Px(form->Height));
  ExpectLaidOutAt(Dpi());
}

TEST_F(Win32FormTest, MovedToAScreenOfAnotherDpiTheFormIsLaidOutAnew) {
  // Half as many pixels per inch again: a window that still fits the virtual screen.
  const int dpi = Dpi() + kDesignDpi / 2;
  const RECT proposed{40, 30, 40 + MulDiv(form->Width, dpi, kDesignDpi),
                      30 + MulDiv(form->Height, dpi, kDesignDpi)};
  SendMessageA(Form(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&proposed));
  RECT outer{};
  GetWindowRect(Form(), &outer);
  EXPECT_EQ(Describe(outer), Describe(proposed)) << "the window takes the place the system proposes";
  ExpectLaidOutAt(dpi);
  EXPECT_EQ(LabelFaults(form->Label_Status, form->Label_Status->Caption()), std::vector<std::string>{});
}

// What the form shows in a rectangle of its client area, pixel by pixel.
std::vector<COLORREF> Pixels(HWND form, const RECT& rect) {
  std::vector<COLORREF> pixels;
  HDC dc = GetDC(form);
  for (int y = rect.top; y < rect.bottom; ++y) {
    for (int x = rect.left; x < rect.right; ++x)
      pixels.push_back(GetPixel(dc, x, y));
  }
  ReleaseDC(form, dc);
  return pixels;
}

TEST_F(Win32FormTest, LabelThatGrowsOrShrinksIsRepaintedWhole) {
  const struct {
    const char* what;
    const char* from;
    const char* to;
  } cases[] = {
      {"grows", StatusOk, StoreAcknowledged},
      {"shrinks", StoreAcknowledged, StatusOk},
      {"grows from a blank", " ", StatusError},
  };
  const HWND label = Window(form->Label_Status);
  for (const auto& c : cases) {
    form->Label_Status->SetCaption(c.from);
    Paint();
    RECT both = RectInParent(label);
    form->Label_Status->SetCaption(c.to);
    const RECT after = RectInParent(label);
    UnionRect(&both, &both, &after);
    Paint();
    const std::vector<COLORREF> painted = Pixels(Form(), both);
    // The same rectangle painted afresh, from nothing.
    RedrawWindow(Form(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    EXPECT_TRUE(painted == Pixels(Form(), both))
        << "the label " << c.what << " from \"" << c.from << "\" to \"" << c.to << "\": its rectangle "
        << Describe(both) << " differs from a fresh painting";
  }
}

TEST_F(Win32FormTest, ClickingTheChosenPortItemOpensItsPortAgain) {
  const std::vector<HWND> group = platform::NativeWindowsOf(*form->RadioGroup1);
  ASSERT_EQ(group.size(), 3u) << "the box and two items";
  ASSERT_EQ(form->RadioGroup1->ItemIndex(), 0);
  ASSERT_EQ(SendMessageA(group[1], BM_GETCHECK, 0, 0), BST_CHECKED);
  port.calls.clear();
  SendMessageA(group[1], BM_CLICK, 0, 0);  // as the pointer or Space does
  EXPECT_EQ(std::count(port.calls.begin(), port.calls.end(), "open Com1"), 1);
  EXPECT_EQ(SendMessageA(group[1], BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(form->Label_Status->Caption(), StatusOk);
}

// A message that may close the window, and whether it does: each that closes runs the form's close handler,
// which lets the port go, as the close box does.
struct CloseCase {
  const char* name;
  const char* what;
  UINT message;
  WPARAM wparam;
  bool closes;
};

void PrintTo(const CloseCase& c, std::ostream* out) {
  *out << c.what;
}

std::string CloseCaseName(const ::testing::TestParamInfo<CloseCase>& param) {
  return param.param.name;
}

class WindowClosingTest : public Win32FormTest, public ::testing::WithParamInterface<CloseCase> {
 protected:
  ~WindowClosingTest() override {
    // A closed window has asked for the end of the message loop; no later dialog may see that request.
    MSG quit{};
    while (PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
  }
};

TEST_P(WindowClosingTest, RunsTheCloseHandlerWhenTheWindowCloses) {
  const CloseCase& c = GetParam();
  const HWND window = Form();
  ASSERT_TRUE(port.port_held) << "the form opened its port";
  const LRESULT result = SendMessageA(window, c.message, c.wparam, 0);
  if (c.message == WM_QUERYENDSESSION) {
    EXPECT_EQ(result, TRUE) << "the session may end";
  }
  EXPECT_EQ(port.port_held, !c.closes) << "the port after " << c.what;
  EXPECT_EQ(IsWindow(window) != FALSE, !c.closes) << "the window after " << c.what;
  EXPECT_EQ(form->Closed(), c.closes) << "the form after " << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Messages, WindowClosingTest,
    ::testing::Values(
        CloseCase{"CloseBox", "the close box", WM_CLOSE, 0, true},
        CloseCase{"SessionEnds", "the end of the session", WM_ENDSESSION, TRUE, true},
        CloseCase{"SessionGoesOn", "an end of the session that was called off", WM_ENDSESSION, FALSE, false},
        CloseCase{"SessionMayEnd", "the question whether the session may end", WM_QUERYENDSESSION, 0, false}),
    CloseCaseName);

}  // namespace
}  // namespace korvane::testing
