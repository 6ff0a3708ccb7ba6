/*
 * Waits for a window's first paint with a one-shot event filter, which queues the call on the
 * application object and then deletes itself.
 */
#include "platform/window/qt/after_first_paint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>
#include <utility>

namespace korvane::platform::qt {
namespace {

// Watches the window for its first paint event and then goes.
class FirstPaintWatch final : public QObject {
 public:
  // The window is the parent, so if it is destroyed unpainted, the watch and its call go too.
  FirstPaintWatch(QWidget& window, std::function<void()> call) : QObject(&window), call_(std::move(call)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      // Removed at once: call_ is moved away below, and a second paint must not queue it again.
      watched->removeEventFilter(this);
      QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(call_), Qt::QueuedConnection);
      deleteLater();
    }
    return false;
  }

 private:
  std::function<void()> call_;
};

}  // namespace

void AfterFirstPaint(QWidget& window, std::function<void()> call) {
  window.installEventFilter(new FirstPaintWatch(window, std::move(call)));
}

}  // namespace korvane::platform::qt
