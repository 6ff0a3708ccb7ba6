/*
 * Shows two modal boxes in the middle of the primary screen, a message with one button and a
 * yes-or-no question. Each call builds its box on the stack and stays in exec() until it is
 * closed, while that nested event loop goes on delivering timers and other events. In the
 * question, the buttons and the handled keys all end in done(), whose code exec() returns;
 * AskConfirmation turns any other result into kNoAnswer.
 */
#include "platform/window/qt/qt_dialogs.h"

#include <QDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <climits>

namespace korvane::platform::qt {

namespace {

// Places a window (frame included) in the middle of the primary screen.
void CentreOnScreen(QWidget& window) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr)
    return;
  const QRect area = screen->geometry();
  // The primary screen need not start at 0,0 on a desktop with several screens, hence its origin
  // is added.
  window.move(area.x() + (area.width() - window.width()) / 2,
              area.y() + (area.height() - window.height()) / 2);
}

// A key with no modifier but Shift (which only makes a letter upper case) or the keypad's own.
bool Bare(const QKeyEvent& event) {
  return (event.modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) == Qt::NoModifier;
}

class CentredMessageBox final : public QMessageBox {
 protected:
  void showEvent(QShowEvent* event) override {
    QMessageBox::showEvent(event);  // sizes the box to its text
    CentreOnScreen(*this);
  }
};

// "&Yes" and "&No", in that order whatever the desktop's habit for button order. As in a Windows dialog, the
// bare letters of the buttons' mnemonics choose them too, since no control here takes typed text.
class ConfirmDialog final : public QDialog {
 public:
  explicit ConfirmDialog(const QString& text) {
    setWindowTitle(QStringLiteral("Confirm"));

    auto* icon = new QLabel(this);
    const int icon_size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion, nullptr, this).pixmap(icon_size));
    icon->setAlignment(Qt::AlignTop);

    auto* message = new QLabel(text, this);
    // Markup in the text is shown literally, so what appears is the same string that is measured
    // below.
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int max_width = screen != nullptr ? screen->geometry().width() / 2 : 400;
    // Measures the text wrapped at half the screen's width, 960 pixels on a screen 1920 wide; the
    // height is as good as unlimited, so long text is not cut. A short text yields a narrower box.
    const QRect needed = QFontMetrics(message->font())
                             .boundingRect(QRect(0, 0, max_width, INT_MAX / 2), Qt::TextWordWrap, text);
    message->setFixedSize(needed.width() + 1, needed.height());

    auto* yes = new QPushButton(QStringLiteral("&Yes"), this);
    auto* no = new QPushButton(QStringLiteral("&No"), this);
    yes->setObjectName(QStringLiteral("Yes"));
    no->setObjectName(QStringLiteral("No"));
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
    // Must come before the base class, which would take Escape as a rejection and so give
    // kNoAnswer instead of mrNo.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
      done(mrNo);
      return;
    }
    // The focused button ignores letters, so they arrive here. With Ctrl or Alt held they are left
    // to the base class.
    if (Bare(*event) && (event->key() == Qt::Key_Y || event->key() == Qt::Key_N)) {
      done(event->key() == Qt::Key_Y ? mrYes : mrNo);
      return;
    }
    QDialog::keyPressEvent(event);
  }
  void showEvent(QShowEvent* event) override {
    // The base class places a dialog that has not been moved yet, so centring has to follow it.
    QDialog::showEvent(event);
    CentreOnScreen(*this);
  }
};

}  // namespace

void ShowMessageBox(const QString& caption, const QString& text, DialogIcon icon) {
  CentredMessageBox box;
  box.setWindowTitle(caption);
  box.setTextFormat(Qt::PlainText);
  box.setText(text);
  box.setIcon(icon == DialogIcon::Stop       ? QMessageBox::Critical
              : icon == DialogIcon::Question ? QMessageBox::Question
                                             : QMessageBox::NoIcon);
  QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  box.setDefaultButton(ok);
  // Closing the box by its title bar then counts as OK too.
  box.setEscapeButton(ok);
  box.exec();
}

int AskConfirmation(const QString& text) {
  ConfirmDialog dialog(text);
  const int answer = dialog.exec();
  return answer == mrYes || answer == mrNo ? answer : kNoAnswer;
}

}  // namespace korvane::platform::qt
