#pragma once

#include <QString>

#include "platform/window/toolkit.h"

namespace korvane::platform::qt {

// Returned by the confirmation dialog when it is closed without an answer.
inline constexpr int kNoAnswer = 2;

// The modal box with one "OK" button (Enter and Escape choose it), centred on the screen.
void ShowMessageBox(const QString& caption, const QString& text, DialogIcon icon);

// The modal confirmation dialog, centred on the screen: "&Yes" (the default, chosen by Enter while it has the
// focus, and by Y) and "&No" (chosen by Escape and by N). Returns mrYes, mrNo or kNoAnswer.
int AskConfirmation(const QString& text);

}  // namespace korvane::platform::qt
