#pragma once

#include <QIcon>

class QWidget;

namespace korvane::platform::qt {

// Gives `icon` to the application, and with it to every window that has none of its own, right after
// `window` has first been drawn. Sending an icon to the window system copies every size of it (the largest
// ones are most of the cost); done before the window is drawn, that delays what the person is waiting for,
// done after it, the title bar and the task bar get the icon a few milliseconds later. Nothing happens if
// the application has an icon by then (a message box opened first gives it one).
void GiveIconAfterFirstPaint(QWidget& window, const QIcon& icon);

// Gives `icon` to the application now, unless it has one.
void GiveIconNow(const QIcon& icon);

}  // namespace korvane::platform::qt
