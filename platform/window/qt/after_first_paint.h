#pragma once

#include <functional>

class QWidget;

namespace korvane::platform::qt {

// Runs `call` once, right after `window` has first been drawn: by a queued call, which comes once the paint
// that is under way, and the flush of the window's contents to the screen that follows it in the same event,
// have ended. For work that the person does not wait for before seeing the window.
void AfterFirstPaint(QWidget& window, std::function<void()> call);

}  // namespace korvane::platform::qt
