// The Qt 6 Widgets window system behind the toolkit-neutral window layer.
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/qt/event_gate.h"
#include "platform/qt/qt_controls.h"
#include "platform/ui/application.h"
#include "platform/ui/native_toolkit.h"

namespace korvane::platform {

namespace {

using qt::EventGate;

// Returned by the confirmation dialog when it is closed without an answer.
constexpr int kNoAnswer = 2;
constexpr int kFallbackPointSize = 8;
constexpr int kDesignPixelsPerInch = 96;

// Places a window (frame included) in the middle of the primary screen.
void CentreOnScreen(QWidget& window) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr)
    return;
  const QRect area = screen->geometry();
  window.move(area.x() + (area.width() - window.width()) / 2,
              area.y() + (area.height() - window.height()) / 2);
}

// The form's font when the system has it, otherwise the default sans-serif face; the size is the designed
// character height in pixels given in points (8 points for the usual 11 pixels).
QFont FormFont(const TForm& form) {
  int points = kFallbackPointSize;
  if (form.FontHeight < 0) {
    points = std::max(1, (-form.FontHeight * 72) / kDesignPixelsPerInch);
  }
  const QString family = QString::fromStdString(form.FontName);
  QFont font;
  if (!family.isEmpty() && QFontDatabase::families().contains(family, Qt::CaseInsensitive)) {
    font = QFont(family);
  } else {
    font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setStyleHint(QFont::SansSerif);
  }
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

class CentredMessageBox final : public QMessageBox {
 protected:
  void showEvent(QShowEvent* event) override {
    QMessageBox::showEvent(event);  // sizes the box to its text
    CentreOnScreen(*this);
  }
};

// "&Yes" (the default) and "&No" (Escape), in that order whatever the desktop's habit for button order.
class ConfirmDialog final : public QDialog {
 public:
  explicit ConfirmDialog(const QString& text) {
    setWindowTitle(QStringLiteral("Confirm"));

    auto* icon = new QLabel(this);
    const int icon_size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion, nullptr, this).pixmap(icon_size));
    icon->setAlignment(Qt::AlignTop);

    auto* message = new QLabel(text, this);
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int max_width = screen != nullptr ? screen->geometry().width() / 2 : 400;
    const QRect needed = QFontMetrics(message->font())
                             .boundingRect(QRect(0, 0, max_width, INT_MAX / 2), Qt::TextWordWrap, text);
    message->setFixedSize(needed.width() + 1, needed.height());

    auto* yes = new QPushButton(QStringLiteral("&Yes"), this);
    auto* no = new QPushButton(QStringLiteral("&No"), this);
    yes->setDefault(true);
    connect(yes, &QPushButton::clicked, this, [this] { done(mrYes); });
    connect(no, &QPushButton::clicked, this, [this] { done(mrNo); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(yes);
    buttons->addWidget(no);
    buttons->addStretch();

    auto* layout = new QGridLayout(this);
    layout->addWidget(icon, 0, 0);
    layout->addWidget(message, 0, 1);
    layout->addLayout(buttons, 1, 0, 1, 2);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    yes->setFocus();
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
      done(mrNo);
      return;
    }
    QDialog::keyPressEvent(event);
  }
  void showEvent(QShowEvent* event) override {
    QDialog::showEvent(event);
    CentreOnScreen(*this);
  }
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
    app_ = std::make_unique<QApplication>(argc_, argv_);
    QGuiApplication::setDesktopFileName(QStringLiteral("korvane"));
    // The loop ends when the main form has closed, not when some window is the last to go.
    QGuiApplication::setQuitOnLastWindowClosed(false);
  }
  ~QtToolkit() override = default;
  QtToolkit(const QtToolkit&) = delete;
  QtToolkit& operator=(const QtToolkit&) = delete;

  void Realize(TForm& form) override {
    auto window = std::make_unique<FormWindow>(form, gate_);
    window->setObjectName(QString::fromStdString(form.Name));
    window->setWindowTitle(QString::fromStdString(form.Caption));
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
    CentredMessageBox box;
    box.setWindowTitle(QString::fromStdString(caption));
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromStdString(text));
    box.setIcon(icon == DialogIcon::Stop       ? QMessageBox::Critical
                : icon == DialogIcon::Question ? QMessageBox::Question
                                               : QMessageBox::NoIcon);
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
  }

  int Confirm(const std::string& text) override {
    ConfirmDialog dialog(QString::fromStdString(text));
    const int answer = dialog.exec();
    return answer == mrYes || answer == mrNo ? answer : kNoAnswer;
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
  EventGate gate_;
  std::vector<std::unique_ptr<FormWindow>> windows_;
};

}  // namespace

std::unique_ptr<Toolkit> CreateNativeToolkit() {
  return std::make_unique<QtToolkit>();
}

}  // namespace korvane::platform
