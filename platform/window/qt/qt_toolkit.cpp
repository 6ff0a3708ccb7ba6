// The Qt 6 Widgets window system behind the toolkit-neutral window layer.
#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QFontDatabase>
#include <QIcon>
#include <QPalette>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/window/application.h"
#include "platform/window/native_toolkit.h"
#include "platform/window/qt/after_first_paint.h"
#include "platform/window/qt/application_start.h"
#include "platform/window/qt/event_gate.h"
#include "platform/window/qt/program_icon.h"
#include "platform/window/qt/qt_controls.h"
#include "platform/window/qt/qt_dialogs.h"
#include "platform/window/qt/termination_signals.h"

namespace korvane::platform {

namespace {

using qt::EventGate;

constexpr int kFallbackPointSize = 8;
constexpr int kDesignPixelsPerInch = 96;
// Where the designed face is missing: a sans-serif face with the same letter widths as the common Windows
// sans, so that every caption takes the room the design gives it. Named, not left to the font system's
// guess, which picks a wider face.
constexpr const char* kMetricCompatibleSans = "Liberation Sans";

bool SystemHasFamily(const QString& family) {
  return !family.isEmpty() && QFontDatabase::families().contains(family, Qt::CaseInsensitive);
}

// The form's font when the system has it, otherwise the metric-compatible sans, otherwise the default
// sans-serif face; the size is the designed character height in pixels given in points (8 points for the
// usual 11 pixels).
QFont FormFont(const TForm& form) {
  int points = kFallbackPointSize;
  if (form.FontHeight < 0) {
    points = std::max(1, (-form.FontHeight * 72) / kDesignPixelsPerInch);
  }
  const QString designed = QString::fromStdString(form.FontName);
  const QString compatible = QString::fromLatin1(kMetricCompatibleSans);
  QFont font;
  if (SystemHasFamily(designed)) {
    font = QFont(designed);
  } else if (SystemHasFamily(compatible)) {
    font = QFont(compatible);
  } else {
    font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  }
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(points);
  return font;
}

// The top-level window of a form. Closing it, by the title bar, the keyboard or the window manager, asks the
// form, which runs its OnClose handler once; the window goes only when the form has closed.
class FormWindow final : public QWidget {
 public:
  FormWindow(TForm& form, EventGate& gate) : form_(form), gate_(gate) {}
  const TForm& Form() const { return form_; }

 protected:
  void closeEvent(QCloseEvent* event) override {
    gate_.Enter([this] { form_.Close(); });
    if (!form_.Closed()) {
      event->ignore();
      return;
    }
    event->accept();
    QCoreApplication::quit();
  }

 private:
  TForm& form_;
  EventGate& gate_;
};

// Remembers the control that has the keyboard focus when a dialog opens, and gives the focus back to it,
// with its window activated, when the dialog has closed, as a Windows dialog does for its owner.
class FocusReturn {
 public:
  explicit FocusReturn(const std::vector<std::unique_ptr<FormWindow>>& windows)
      : control_(QApplication::focusWidget()) {
    for (auto window = windows.begin(); control_ == nullptr && window != windows.end(); ++window) {
      if ((*window)->isVisible())
        control_ = (*window)->focusWidget();
    }
  }
  ~FocusReturn() {
    if (control_ == nullptr || !control_->isVisible())
      return;
    control_->activateWindow();
    control_->setFocus(Qt::ActiveWindowFocusReason);
  }
  FocusReturn(const FocusReturn&) = delete;
  FocusReturn& operator=(const FocusReturn&) = delete;

 private:
  QPointer<QWidget> control_;
};

// Each timeout ticks the timer. Qt never delivers a timer's timeout while its previous one is being handled,
// and a timeout that fell due while the loop was busy comes once.
class QtTimerPeer final : public TimerPeer {
 public:
  QtTimerPeer(TTimer& timer, EventGate& gate) {
    qtimer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&qtimer_, &QTimer::timeout, &qtimer_,
                     [&timer, &gate] { gate.Enter([&] { timer.Fire(); }); });
  }

  bool Start(std::uint32_t interval_ms) override {
    qtimer_.start(static_cast<int>(std::min<std::uint32_t>(interval_ms, INT_MAX)));
    return qtimer_.isActive();
  }
  void Stop() override { qtimer_.stop(); }

 private:
  QTimer qtimer_;
};

class QtToolkit final : public Toolkit {
 public:
  QtToolkit() : program_(ProgramFilePath()) {
    if (program_.empty())
      program_ = "korvane";
    argv_[0] = program_.data();
    argv_[1] = nullptr;
    app_ = qt::StartApplication(argc_, argv_);
    icon_ = qt::ProgramIcon();
    QGuiApplication::setDesktopFileName(QStringLiteral("korvane"));
    // The loop ends when the main form has closed, not when some window is the last to go.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // The probe shows which control has the focus, so it is written again whenever the focus moves.
    focus_followed_ = QObject::connect(app_.get(), &QApplication::focusChanged, [this] { gate_.Record(); });
    quit_on_signals_ = std::make_unique<qt::QuitOnTerminationSignals>();
  }
  ~QtToolkit() override { QObject::disconnect(focus_followed_); }
  QtToolkit(const QtToolkit&) = delete;
  QtToolkit& operator=(const QtToolkit&) = delete;

  void Realize(TForm& form) override {
    auto window = std::make_unique<FormWindow>(form, gate_);
    window->setObjectName(QString::fromStdString(form.Name));
    window->setWindowTitle(QString::fromStdString(form.Caption));
    // The window has no icon of its own: it shows the application's, given once it has been drawn.
    qt::AfterFirstPaint(*window, [this] {
      qt::GiveIconToApplication(icon_);
      gate_.MarkDrawn();
    });
    window->setFont(FormFont(form));
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Button));
    window->setPalette(palette);
    window->setAutoFillBackground(true);
    window->resize(form.ClientWidth, form.ClientHeight);
    window->move(form.Left, form.Top);

    std::vector<std::pair<int, std::vector<QWidget*>>> tab_chain;
    for (const auto& control : form.Controls()) {
      std::vector<QWidget*> focusable = qt::RealizeControl(*control, *window, gate_);
      if (control->TabOrder >= 0 && !focusable.empty()) {
        tab_chain.emplace_back(control->TabOrder, std::move(focusable));
      }
    }
    std::stable_sort(tab_chain.begin(), tab_chain.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QWidget* previous = nullptr;
    for (const auto& entry : tab_chain) {
      for (QWidget* widget : entry.second) {
        if (previous != nullptr)
          QWidget::setTabOrder(previous, widget);
        previous = widget;
      }
    }
    if (!tab_chain.empty())
      tab_chain.front().second.front()->setFocus();
    windows_.push_back(std::move(window));
  }

  std::unique_ptr<TimerPeer> CreateTimer(TTimer& timer) override {
    return std::make_unique<QtTimerPeer>(timer, gate_);
  }

  void Run(TForm& form) override {
    FormWindow* window = WindowOf(form);
    if (window == nullptr || form.Closed())
      return;
    window->show();
    window->activateWindow();
    gate_.Record();
    QApplication::exec();
    if (!form.Closed()) {
      // The loop was ended from outside (the session is going): the form still closes properly.
      gate_.Enter([&form] { form.Close(); });
    }
    window->hide();
  }

  void MessageBox(const std::string& caption, const std::string& text, DialogIcon icon) override {
    qt::GiveIconToApplication(icon_);
    const FocusReturn focus(windows_);
    qt::ShowMessageBox(QString::fromStdString(caption), QString::fromStdString(text), icon);
  }

  int Confirm(const std::string& text) override {
    qt::GiveIconToApplication(icon_);
    const FocusReturn focus(windows_);
    return qt::AskConfirmation(QString::fromStdString(text));
  }

 private:
  FormWindow* WindowOf(const TForm& form) const {
    for (const auto& window : windows_) {
      if (&window->Form() == &form)
        return window.get();
    }
    return nullptr;
  }

  // Declared first, so they outlive the QApplication that refers to them.
  std::string program_;
  int argc_ = 1;
  char* argv_[2] = {};
  std::unique_ptr<QApplication> app_;
  QIcon icon_;  // the program's icon, for every window
  EventGate gate_;
  QMetaObject::Connection focus_followed_;
  std::unique_ptr<qt::QuitOnTerminationSignals> quit_on_signals_;  // after app_: gone before it
  std::vector<std::unique_ptr<FormWindow>> windows_;
};

}  // namespace

std::unique_ptr<Toolkit> CreateNativeToolkit() {
  return std::make_unique<QtToolkit>();
}

}  // namespace korvane::platform
