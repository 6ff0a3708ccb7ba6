/*
 * Runs calls from Qt behind layered exception handlers and mirrors the watched widgets into a text
 * file. Enter tries the call, then the error display, then stderr, and ends with Record whether or
 * not the call failed. Record does nothing without a path, which is read once, at construction.
 * Rows follow the order of the Watch calls, and the drawn flag, once set, shows in each later
 * record.
 */
#include "platform/window/qt/event_gate.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "platform/window/application.h"

namespace korvane::platform::qt {

namespace {

// The item of a radio group that is checked, or nothing.
const QAbstractButton* CheckedItem(const QWidget& widget) {
  if (qobject_cast<const QGroupBox*>(&widget) == nullptr)
    return nullptr;
  // Only direct children count, so buttons nested deeper in the group are not taken for its items.
  for (const QAbstractButton* item : widget.findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly)) {
    if (item->isChecked())
      return item;
  }
  return nullptr;
}

// The tool tip the pointer would show on the widget; for a radio group, the checked item's. Kept to the one
// line of the probe file.
std::string ShownToolTip(const QWidget& widget) {
  const QAbstractButton* item = CheckedItem(widget);
  QString tip = item != nullptr ? item->toolTip() : widget.toolTip();
  // Tabs separate the fields and line ends the rows, so a tip of "a", tab, "b" is written as "a
  // b".
  tip.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
  return tip.toStdString();
}

QString ShownText(const QWidget& widget) {
  if (const auto* label = qobject_cast<const QLabel*>(&widget))
    return label->text();
  if (const auto* edit = qobject_cast<const QLineEdit*>(&widget))
    return edit->text();
  if (const auto* button = qobject_cast<const QAbstractButton*>(&widget))
    return button->text();
  if (const QAbstractButton* item = CheckedItem(widget))
    return item->text();
  // A group with nothing checked, or another kind of widget, gets an empty text field.
  return {};
}

// Reports an error that even the error display could not take.
void ReportLost(const char* what) noexcept {
  std::fprintf(stderr, "korvane: %s\n", what);
}

}  // namespace

EventGate::EventGate() {
  if (const char* path = std::getenv("KORVANE_UI_PROBE"); path != nullptr)
    probe_path_ = path;
}

void EventGate::Enter(const std::function<void()>& call) noexcept {
  // Showing the error can throw as well, for instance when no toolkit is set. The outer handlers
  // take that, since an exception that leaves a noexcept function ends the program.
  try {
    try {
      call();
    } catch (const std::exception& error) {
      Application.ShowException(error);
    } catch (...) {
      Application.ShowException(std::runtime_error("Unknown error"));
    }
  } catch (const std::exception& error) {
    ReportLost(error.what());
  } catch (...) {
    ReportLost("unknown error while showing an error");
  }
  Record();
}

void EventGate::Watch(QWidget* widget) {
  // The QPointer turns null when the widget is destroyed, so the gate neither owns it nor keeps a
  // dangling pointer.
  watched_.emplace_back(widget);
}

void EventGate::Record() noexcept {
  if (probe_path_.empty())
    return;
  // Building the strings can throw, and nothing may leave this noexcept method.
  try {
    WriteProbe();
  } catch (...) {
    ReportLost("cannot write KORVANE_UI_PROBE");
  }
}

void EventGate::MarkDrawn() noexcept {
  drawn_ = true;
  Record();
}

QString EventGate::FocusedControl() const {
  const QWidget* focused = QApplication::focusWidget();
  if (focused == nullptr)
    return {};
  for (const QPointer<QWidget>& widget : watched_) {
    // The focus may sit on a child, such as a radio button inside a watched group, so ancestors
    // match too; the first match in Watch order wins.
    if (!widget.isNull() && (widget == focused || widget->isAncestorOf(focused)))
      return widget->objectName();
  }
  return {};
}

void EventGate::WriteProbe() const {
  // Written beside and renamed over, so that a reader never sees half of it.
  const std::string partial = probe_path_ + ".partial";
  {
    // The stream lives in its own block so that it is flushed and closed before the rename;
    // otherwise a reader could open a file whose last rows are still in the buffer.
    std::ofstream out(partial, std::ios::trunc);
    for (const QPointer<QWidget>& widget : watched_) {
      if (widget.isNull())
        continue;
      out << widget->objectName().toStdString() << '\t' << ShownText(*widget).toStdString() << '\t'
          << (widget->isEnabled() ? 1 : 0) << '\t' << ShownToolTip(*widget) << '\n';
    }
    out << "(focus)\t" << FocusedControl().toStdString() << '\n';
    if (drawn_)
      out << "(drawn)\t1\n";
    // After a write error seen here the rename is skipped, and the previous probe stays in place.
    if (!out)
      return;
  }
  std::rename(partial.c_str(), probe_path_.c_str());
}

}  // namespace korvane::platform::qt
