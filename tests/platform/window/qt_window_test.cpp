// The main window realized by the Qt back end and measured as drawn, with the font the back end chose from
// the fonts the system has. The window system is Qt's off-screen one, so no display is needed; the serial
// port is the fake one with the simulated adapter behind it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>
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

using platform::Application;

// The captions of the three rows, as wide as the design gives them with its 8-point sans.
struct DesignedWidth {
  // The label is the object name that Shown looks up, and the width is in pixels.
  const char* label;
  int width;
};
// The tolerance counts at both ends, so Label1, designed 28 wide, passes from 25 to 31.
constexpr DesignedWidth kRowCaptions[] = {{"Label1", 28}, {"Label2", 41}, {"Label3", 26}};
// How far a caption of the font in use may be from its designed width.
constexpr int kWidthTolerance = 3;
// What keeps a text from touching the next control.
constexpr int kGap = 1;

// The buffer holds seven characters and the terminator, and snprintf cuts anything longer. The
// value 5 gives "$5" with "$%X" and "$05" with "$%02X"; 255 gives "$FF" with both.
std::string Hex(const char* format, int value) {
  char text[8];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The tests share one window, form and fake port, built once for the suite. What a test changes is
// still there for the next one, so a test has to put back, or set for itself, the state that
// matters.
class QtWindowTest : public ::testing::Test {
 protected:
  // The platform variable has to be set before the toolkit is made, because Qt reads it when its
  // application object is constructed.
  static void SetUpTestSuite() {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // AppState is global, so it is put back to its defaults before the form is made.
    AppState = TAppState{};
    port_ = new FakeSerialSystem;
    // The adapter works on the port it is given here, so the port is made first and deleted last.
    adapter_ = new AdapterOnFakePort(*port_);
    // release() hands the toolkit over to the static pointer, so TearDownTestSuite has to delete
    // it.
    toolkit_ = platform::CreateNativeToolkit().release();
    Application.SetToolkit(toolkit_);
    Application.SetTitleFromProgramPath("/usr/bin/korvane");
    // form_ is null until this call fills it in, and Realize below dereferences it.
    Application.CreateForm(form_);
    toolkit_->Realize(*form_);
    // Realize hands back no widget, so the window is found among Qt's top-level widgets by its
    // object name.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (widget->objectName() == "Form_Main")
        window_ = widget;
    }
    ASSERT_NE(window_, nullptr);
    window_->show();
    window_->activateWindow();
    QApplication::processEvents();
    // The icon is given once the window has been drawn, by a call queued then.
    for (int round = 0; round < 100 && QApplication::windowIcon().isNull(); ++round) {
      // A round handles pending events for 50 ms at most and there are at most 100 rounds, so an
      // icon that never comes ends in a failed icon test and not in an endless wait.
      QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
  }
  // The application is reset and lets go of the toolkit before the toolkit is deleted, and the
  // adapter goes before the port it works on.
  static void TearDownTestSuite() {
    Application.Reset();
    Application.SetToolkit(nullptr);
    delete toolkit_;
    delete adapter_;
    delete port_;
  }

  void SetUp() override {
    // A fatal failure in SetUpTestSuite ends only that function, so the window is checked again
    // here before a test uses it.
    ASSERT_NE(window_, nullptr);
    ASSERT_EQ(QApplication::activeWindow(), window_) << "keys reach only the active window";
  }

  template <typename Widget = QWidget>
  static Widget* Shown(const char* name) {
    // Both the name and the widget type have to match: asking for a QLabel by the name of a button
    // finds nothing. A miss is recorded as a failure and null is returned.
    auto* widget = window_->findChild<Widget*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  static QRect InWindow(const QWidget& widget, const QRect& rect) {
    return QRect(widget.mapTo(window_, rect.topLeft()), rect.size());
  }
  // The controls' widgets, each with its place in the window.
  static std::vector<std::pair<std::string, QRect>> ControlRects() {
    std::vector<std::pair<std::string, QRect>> rects;
    for (const auto& control : form_->Controls()) {
      // geometry() is relative to the widget's parent, so these are window coordinates as long as
      // that parent starts at the window's top left corner.
      rects.emplace_back(control->Name(), Shown(control->Name().c_str())->geometry());
    }
    return rects;
  }
  // A text (with the gap after it) lies in the window and clear of every control but its own.
  static void ExpectClear(const std::string& owner, const QRect& text, const std::string& what) {
    // The text is widened by one pixel on each side. A text at x 10 and 20 wide covers 10 to 29,
    // and 9 to 30 with the gap, so a control starting at 30 counts as touched and one starting at
    // 31 does not.
    const QRect with_gap = text.adjusted(-kGap, 0, kGap, 0);
    // The window is checked against the text without its gap, so a text may reach right up to the
    // window's edge.
    EXPECT_TRUE(window_->rect().contains(text)) << what << " " << text.x() << "+" << text.width();
    for (const auto& [name, rect] : ControlRects()) {
      if (name != owner) {
        EXPECT_FALSE(with_gap.intersects(rect)) << what << " touches " << name;
      }
    }
  }

  // Where a radio item draws its text and its circle, in the item.
  static QStyleOptionButton RadioOption(const QRadioButton& item) {
    QStyleOptionButton option;
    // initFrom copies only what all widgets have, such as state, font metrics and rectangle, so
    // the text is added by hand. The rectangle is the item's own, which makes the style's answers
    // relative to the item.
    option.initFrom(&item);
    option.text = item.text();
    return option;
  }
  static QRect RadioText(const QRadioButton& item) {
    const QStyleOptionButton option = RadioOption(item);
    const QRect contents = item.style()->subElementRect(QStyle::SE_RadioButtonContents, &option, &item);
    // The style gives the place and height, but the width is what the font needs. A text too long
    // for its item therefore comes out wider than the item, where the style's own rectangle could
    // hide that.
    return {contents.left(), contents.top(), item.fontMetrics().horizontalAdvance(item.text()),
            contents.height()};
  }
  static QRect RadioCircle(const QRadioButton& item) {
    const QStyleOptionButton option = RadioOption(item);
    return item.style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, &item);
  }

  static QWidget* Focused() { return QApplication::focusWidget(); }
  static void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // An open modal dialog takes the key before the main window does, and within either one the
    // key goes to the widget that holds its focus.
    QWidget* target =
        QApplication::activeModalWidget() != nullptr ? QApplication::activeModalWidget() : window_;
    if (target->focusWidget() != nullptr)
      target = target->focusWidget();
    QKeyEvent press(QEvent::KeyPress, key, modifiers, key == Qt::Key_Space ? QStringLiteral(" ") : QString());
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    // sendEvent delivers at once, so the handlers have run when Key returns. If the key opens a
    // modal dialog, Key returns only after that dialog has closed.
    QApplication::sendEvent(target, &press);
    // The press may already have closed the dialog the target was in, so the release goes only to
    // a target that still has the focus or is visible. Qt's buttons act on the release of Space,
    // so Space needs both halves.
    if (target == QApplication::focusWidget() || target->isVisible())
      QApplication::sendEvent(target, &release);
  }
  // A left click at `at` (in the widget), as the pointer gives it.
  static void Click(QWidget& widget, QPoint at) {
    const QPointF local(at);
    const QPointF global(widget.mapToGlobal(at));
    // The last button argument is the set of buttons held after the event: the left one after the
    // press, none after the release.
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
    QApplication::sendEvent(&widget, &release);
  }
  static void StopAnyOperation() {
    // Stopping goes through the form's own button, so the program's stop code runs; a timer that
    // is off is the sign that it worked.
    form_->Button_Stop->Click();
    ASSERT_FALSE(form_->Timer1->Enabled());
  }

  // These are static because SetUpTestSuite runs before there is a fixture object, and each test
  // gets a fixture object of its own.
  static FakeSerialSystem* port_;
  static AdapterOnFakePort* adapter_;
  static platform::Toolkit* toolkit_;
  static TForm_Main* form_;
  static QWidget* window_;
};

FakeSerialSystem* QtWindowTest::port_ = nullptr;
AdapterOnFakePort* QtWindowTest::adapter_ = nullptr;
platform::Toolkit* QtWindowTest::toolkit_ = nullptr;
TForm_Main* QtWindowTest::form_ = nullptr;
QWidget* QtWindowTest::window_ = nullptr;

TEST_F(QtWindowTest, FontIsTheDesignedSansOrOneAsWide) {
  // QFontInfo tells the font really in use, while the widget's font() may only name the one asked
  // for.
  const QString family = QFontInfo(window_->font()).family();
  EXPECT_TRUE(family == "MS Sans Serif" || family == "Liberation Sans") << family.toStdString();
  for (const DesignedWidth& caption : kRowCaptions) {
    const int width = Shown(caption.label)->width();
    EXPECT_NEAR(width, caption.width, kWidthTolerance) << caption.label << " in " << family.toStdString();
  }
}

TEST_F(QtWindowTest, EveryTextALabelCanShowFitsTheWindowClearOfTheOtherControls) {
  struct Texts {
    // A pointer to a member lets the table name the label while the loop below takes it from the
    // form.
    platform::TLabel* TForm_Main::*label;
    std::vector<std::string> texts;
  };
  // Both lists start with the bare "$" and then take all 256 values, pages without a leading zero
  // and bytes with two digits, so each list has 257 texts.
  std::vector<std::string> page{"$"}, byte{"$"};
  for (int value = 0; value <= 0xFF; ++value) {
    page.push_back(Hex("$%X", value));
    byte.push_back(Hex("$%02X", value));
  }
  const Texts cases[] = {
      {&TForm_Main::Label_Status,
       {" ", StatusOk, StatusError, StatusNoAnswer, StoreCancelled, StoreAcknowledged, StoreNotAcknowledged}},
      {&TForm_Main::Label_Page, page},
      {&TForm_Main::Label_Address, byte},
      {&TForm_Main::Label_Data, byte},
  };
  for (const Texts& c : cases) {
    platform::TLabel* label = form_->*c.label;
    // The caption is kept and put back after the loop, because later tests use the same window.
    const std::string before = label->Caption();
    auto* shown = Shown<QLabel>(label->Name().c_str());
    for (const std::string& text : c.texts) {
      label->SetCaption(text);
      // The widget must already show the new text, or the measurements below would be those of the
      // text before it.
      ASSERT_EQ(shown->text().toStdString(), text);
      EXPECT_GE(shown->width(), shown->fontMetrics().horizontalAdvance(shown->text())) << text;
      ExpectClear(label->Name(), shown->geometry(), label->Name() + " showing \"" + text + "\"");
    }
    label->SetCaption(before);
  }
}

TEST_F(QtWindowTest, NoCaptionOverlapsAnotherControlAndEachFitsItsOwn) {
  for (const auto& control : form_->Controls()) {
    SCOPED_TRACE(control->Name());
    QWidget* widget = Shown(control->Name().c_str());
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      ExpectClear(control->Name(), label->geometry(), control->Name());
    } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
      // The size hint includes the style's margins around the caption, so the caption has room
      // inside the button's border.
      EXPECT_LE(button->sizeHint().width(), button->width());
      EXPECT_LE(button->sizeHint().height(), button->height());
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
      // The frame is drawn on both sides, so a frame 2 pixels wide takes 4 from the room for the
      // text.
      const int frame = 2 * edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit);
      EXPECT_LE(edit->fontMetrics().horizontalAdvance(edit->text()) + frame, edit->width());
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
      const int title = group->fontMetrics().horizontalAdvance(group->title());
      // Two average characters are added to the title's width for the group's border beside it.
      EXPECT_LE(title + 2 * group->fontMetrics().averageCharWidth(), group->width()) << "the group's caption";
      const auto items = group->findChildren<QRadioButton*>();
      ASSERT_EQ(items.size(), 2);
      for (QRadioButton* item : items) {
        const QRect text = RadioText(*item);
        EXPECT_TRUE(item->rect().contains(text)) << item->text().toStdString() << " fits its item";
        EXPECT_TRUE(group->geometry().contains(InWindow(*item, text)));
        // Each text stays closer to its own circle than to the next item's, so that it reads as that item's.
        const int own_gap = text.left() - RadioCircle(*item).right();
        for (QRadioButton* other : items) {
          const QRect other_circle = InWindow(*other, RadioCircle(*other));
          // The item's own circle lies left of its text, so it is passed over here, as are the
          // circles of items further left.
          if (other_circle.left() > InWindow(*item, text).right()) {
            // With a circle ending at 12 and its text starting at 16, the item's own gap is 4; if
            // that text ends at 60, the next circle may not start before 64.
            EXPECT_GE(other_circle.left() - InWindow(*item, text).right(), own_gap)
                << item->text().toStdString() << " runs into " << other->text().toStdString() << "'s circle";
          }
        }
      }
    }
  }
}

TEST_F(QtWindowTest, WindowShowsTheProgramsOwnIcon) {
  const QIcon icon = window_->windowIcon();
  ASSERT_FALSE(icon.isNull());
  const QList<QSize> sizes = icon.availableSizes();
  EXPECT_TRUE(sizes.contains(QSize(16, 16)));
  EXPECT_TRUE(sizes.contains(QSize(256, 256)));
}

TEST_F(QtWindowTest, EachSizeOfTheIconShowsThePixelsOfItsIconFile) {
  const QIcon icon = window_->windowIcon();
  for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
    SCOPED_TRACE(size);
    // QImage compares unequal when the formats differ, so both images are converted to the same
    // one first.
    const QImage file = QImage(QStringLiteral(KORVANE_ICON_DIR "/korvane-%1.png").arg(size))
                            .convertToFormat(QImage::Format_ARGB32);
    // A file that cannot be loaded gives an empty image, which stops the test here.
    ASSERT_EQ(file.size(), QSize(size, size));
    const QImage shown = icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(shown, file);
  }
}

TEST_F(QtWindowTest, MessageBoxAndConfirmationShowTheProgramsOwnIcon) {
  struct Dialog {
    const char* what;
    void (*open)();
  };
  const Dialog dialogs[] = {
      {"message box", [] { platform::ShowMessage("A message"); }},
      {"confirmation", [] { (void)platform::ConfirmationDialog("A question"); }},
  };
  for (const Dialog& dialog : dialogs) {
    SCOPED_TRACE(dialog.what);
    QList<QSize> sizes;
    bool seen = false;
    // The timer is set before the dialog opens because the call that opens it does not return
    // until it is closed. The dialog's own event loop then runs this code.
    QTimer::singleShot(0, [&] {
      QWidget* shown = QApplication::activeModalWidget();
      seen = shown != nullptr;
      if (seen) {
        // The sizes are copied while the dialog is still open, since it may be gone once the call
        // returns.
        sizes = shown->windowIcon().availableSizes();
        shown->close();
      }
    });
    dialog.open();
    QApplication::processEvents();
    ASSERT_TRUE(seen);
    EXPECT_TRUE(sizes.contains(QSize(16, 16)));
    EXPECT_TRUE(sizes.contains(QSize(256, 256)));
  }
}

TEST_F(QtWindowTest, TabVisitsTheControlsInTheDesignedOrder) {
  // The walk starts on the last name of the list, so eight Tabs go once round and end where they
  // began.
  Shown("Edit_Page")->setFocus(Qt::TabFocusReason);
  // The two ports are a single stop, because Tab enters a group of radio buttons at the chosen
  // one. The list therefore holds while COM1 is chosen.
  const char* expected[] = {"Edit_Address",    "Edit_Data", "Button_GotoPageAddr", "Button_ChangeData",
                            "Button_SaveData", "COM1",      "Button_Stop",         "Edit_Page"};
  for (const char* next : expected) {
    Key(Qt::Key_Tab);
    ASSERT_NE(Focused(), nullptr);
    // A radio item is known by its text, the other controls by their object names.
    const QString name = qobject_cast<QRadioButton*>(Focused()) != nullptr
                             ? static_cast<QRadioButton*>(Focused())->text()
                             : Focused()->objectName();
    EXPECT_EQ(name.toStdString(), next);
  }
}

TEST_F(QtWindowTest, EnterAndSpacePressTheFocusedButton) {
  for (const int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
    SCOPED_TRACE(key);
    Shown("Button_GotoPageAddr")->setFocus(Qt::TabFocusReason);
    // Key_Enter is the key on the number pad, and a real keyboard sends it with the keypad
    // modifier.
    Key(key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    EXPECT_TRUE(AppState.GotoActive);
    EXPECT_TRUE(form_->Timer1->Enabled());
    // Without this stop, the operation begun by one key would still be running and would make the
    // checks for the next key pass.
    StopAnyOperation();
  }
}

TEST_F(QtWindowTest, ArrowKeysChooseTheNeighbouringPortAndReopenIt) {
  const auto items = Shown<QGroupBox>("RadioGroup1")->findChildren<QRadioButton*>();
  ASSERT_EQ(items.size(), 2);
  items[0]->setFocus(Qt::TabFocusReason);
  struct Step {
    int key;
    int chosen;
  };
  // The arrows wrap round: Down on the second item goes to the first, and Up on the first goes to
  // the second. The six steps end on the first port, which leaves it chosen for later tests.
  for (const Step step : {Step{Qt::Key_Right, 1}, Step{Qt::Key_Left, 0}, Step{Qt::Key_Down, 1},
                          Step{Qt::Key_Down, 0}, Step{Qt::Key_Up, 1}, Step{Qt::Key_Up, 0}}) {
    // The calls are cleared at each step, so an opening found below belongs to this key.
    port_->calls.clear();
    // Com2 fails to open, which shows that a port stays chosen and focused even when it cannot be
    // opened, with the error in the status label.
    port_->unavailable_ports = {"Com2"};
    Key(step.key);
    EXPECT_EQ(form_->RadioGroup1->ItemIndex(), step.chosen);
    EXPECT_EQ(Focused(), items[step.chosen]);
    EXPECT_TRUE(items[step.chosen]->isChecked());
    const std::string opened = step.chosen == 0 ? "open Com1" : "open Com2";
    EXPECT_NE(std::find(port_->calls.begin(), port_->calls.end(), opened), port_->calls.end()) << opened;
    EXPECT_EQ(Shown<QLabel>("Label_Status")->text().toStdString(), step.chosen == 0 ? StatusOk : StatusError);
  }
  port_->unavailable_ports.clear();
}

TEST_F(QtWindowTest, ClickingOrSpaceOnTheChosenPortOpensItAgain) {
  const auto items = Shown<QGroupBox>("RadioGroup1")->findChildren<QRadioButton*>();
  ASSERT_EQ(items.size(), 2);
  // The first port is chosen here whatever an earlier test left, and before the calls are cleared,
  // so this choice is not counted.
  form_->RadioGroup1->UserSelected(0);
  ASSERT_TRUE(items[0]->isChecked());
  const auto opens = [] { return std::count(port_->calls.begin(), port_->calls.end(), "open Com1"); };
  port_->calls.clear();
  // The item is already checked and the click leaves it so; the port has to be opened again
  // without any change of choice.
  Click(*items[0], RadioCircle(*items[0]).center());
  // Exactly one opening is asked for, so a click handled twice fails as well as one that is
  // ignored.
  EXPECT_EQ(opens(), 1) << "a click on the chosen item";
  items[0]->setFocus(Qt::TabFocusReason);
  port_->calls.clear();
  Key(Qt::Key_Space);
  EXPECT_EQ(opens(), 1) << "Space on the chosen item";
  EXPECT_TRUE(items[0]->isChecked());
  EXPECT_EQ(form_->RadioGroup1->ItemIndex(), 0);
  EXPECT_EQ(Shown<QLabel>("Label_Status")->text().toStdString(), StatusOk);
}

TEST_F(QtWindowTest, ConfirmationAnswersByKeyAndTheFocusComesBack) {
  struct Answer {
    int key;
    Qt::KeyboardModifiers modifiers;
    const char* status;
  };
  // N and Y answer with and without Shift, Escape counts as no and Return as yes.
  const Answer answers[] = {
      {Qt::Key_N, Qt::NoModifier, StoreCancelled},      {Qt::Key_Y, Qt::NoModifier, StoreAcknowledged},
      {Qt::Key_N, Qt::ShiftModifier, StoreCancelled},   {Qt::Key_Y, Qt::ShiftModifier, StoreAcknowledged},
      {Qt::Key_Escape, Qt::NoModifier, StoreCancelled}, {Qt::Key_Return, Qt::NoModifier, StoreAcknowledged},
  };
  QWidget* save = Shown("Button_SaveData");
  for (const Answer& answer : answers) {
    SCOPED_TRACE(answer.key);
    // The status is blanked first, so the answer from the round before cannot pass for this one.
    form_->Label_Status->SetCaption(" ");
    save->setFocus(Qt::TabFocusReason);
    bool dialog_seen = false;
    bool closed_by_key = false;
    QTimer::singleShot(0, [&] {
      dialog_seen = QApplication::activeModalWidget() != nullptr;
      // This Key runs inside the outer Key that opened the dialog with Space, and it goes to the
      // dialog because that is now the active modal widget.
      Key(answer.key, answer.modifiers);
      closed_by_key = QApplication::activeModalWidget() == nullptr;
      if (!closed_by_key)
        QApplication::activeModalWidget()->close();  // so that a failure does not hang the test
    });
    Key(Qt::Key_Space);
    QApplication::processEvents();  // the window's activation, as the event loop would
    EXPECT_TRUE(dialog_seen);
    EXPECT_TRUE(closed_by_key);
    EXPECT_EQ(form_->Label_Status->Caption(), answer.status);
    EXPECT_EQ(Focused(), save) << "the focus is back on the button that opened the dialog";
  }
}

TEST_F(QtWindowTest, FocusComesBackAfterAMessageBox) {
  QWidget* data = Shown("Edit_Data");
  data->setFocus(Qt::TabFocusReason);
  bool closed_by_key = false;
  // As with the confirmation, the key is queued first, because ShowMessage blocks until the box is
  // closed.
  QTimer::singleShot(0, [&] {
    Key(Qt::Key_Return);
    closed_by_key = QApplication::activeModalWidget() == nullptr;
    if (!closed_by_key)
      QApplication::activeModalWidget()->close();
  });
  platform::ShowMessage("A message");
  // The window's activation may still be waiting in the queue when the box has closed, and the
  // focus is checked only after it has been handled.
  QApplication::processEvents();
  EXPECT_TRUE(closed_by_key);
  EXPECT_EQ(Focused(), data);
}

}  // namespace
}  // namespace korvane::testing
