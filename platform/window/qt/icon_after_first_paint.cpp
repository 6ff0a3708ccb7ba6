#include "icon_after_first_paint.h"

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>

namespace korvane::platform::qt {
namespace {

// Watches the window for its first paint event and then goes. The icon is given by a queued call, which
// runs once the paint that is under way, and the flush of the window's contents to the screen that follows
// it in the same event, have ended.
class FirstPaintWatch final : public QObject {
 public:
  FirstPaintWatch(QWidget& window, QIcon icon) : QObject(&window), icon_(std::move(icon)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      watched->removeEventFilter(this);
      QMetaObject::invokeMethod(
          QCoreApplication::instance(), [icon = icon_] { GiveIconNow(icon); }, Qt::QueuedConnection);
      deleteLater();
    }
    return false;
  }

 private:
  QIcon icon_;
};

}  // namespace

void GiveIconAfterFirstPaint(QWidget& window, const QIcon& icon) {
  window.installEventFilter(new FirstPaintWatch(window, icon));
}

void GiveIconNow(const QIcon& icon) {
  if (QApplication::windowIcon().isNull())
    QApplication::setWindowIcon(icon);
}

}  // namespace korvane::platform::qt
