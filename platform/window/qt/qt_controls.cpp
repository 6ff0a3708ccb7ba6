#include "platform/window/qt/qt_controls.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace korvane::platform::qt {

namespace {

QString ToQt(const std::string& text) {
  return QString::fromStdString(text);
}

// What every peer does alike. The peer owns its widget: the widget goes with the control.
class WidgetPeer : public ControlPeer {
 public:
  explicit WidgetPeer(QWidget* widget) : widget_(widget) {}
  ~WidgetPeer() override { delete widget_.data(); }
  WidgetPeer(const WidgetPeer&) = delete;
  WidgetPeer& operator=(const WidgetPeer&) = delete;

  void SetEnabled(bool enabled) override {
    if (widget_)
      widget_->setEnabled(enabled);
  }
  void SetBounds(int left, int top, int width, int height) override {
    if (widget_)
      widget_->setGeometry(left, top, width, height);
  }
  void SetHint(const std::string& text) override {
    if (widget_)
      widget_->setToolTip(ToQt(text));
  }

 private:
  QPointer<QWidget> widget_;
};

// A label sizes itself to its text; its top left corner stays where it was put.
class LabelPeer final : public WidgetPeer {
 public:
  explicit LabelPeer(QLabel* label) : WidgetPeer(label), label_(label) {}

  void SetText(const std::string& text) override {
    if (!label_)
      return;
    label_->setText(ToQt(text));
    label_->adjustSize();
  }
  void SetBounds(int left, int top, int width, int height) override {
    WidgetPeer::SetBounds(left, top, width, height);
    if (label_)
      label_->adjustSize();
  }

 private:
  QPointer<QLabel> label_;
};

class EditPeer final : public WidgetPeer {
 public:
  explicit EditPeer(QLineEdit* edit) : WidgetPeer(edit), edit_(edit) {}
  void SetText(const std::string& text) override {
    if (edit_)
      edit_->setText(ToQt(text));
  }

 private:
  QPointer<QLineEdit> edit_;
};

class ButtonPeer final : public WidgetPeer {
 public:
  explicit ButtonPeer(QPushButton* button) : WidgetPeer(button), button_(button) {}
  void SetText(const std::string& text) override {
    if (button_)
      button_->setText(ToQt(text));
  }

 private:
  QPointer<QPushButton> button_;
};

// A radio item's text as close to its circle as in a Windows radio group. Qt's styles leave a wider gap,
// which in a two-column group of the designed width brings the first item's text close against the second
// item's circle.
class RadioItemStyle final : public QProxyStyle {
 public:
  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    if (metric == PM_RadioButtonLabelSpacing)
      return kRadioLabelSpacing;
    return QProxyStyle::pixelMetric(metric, option, widget);
  }

 private:
  static constexpr int kRadioLabelSpacing = 4;
};

// One item of a radio group. As in a Windows radio group, the arrow keys move round the group's items and
// choose the item they land on: Left and Up to the one before, Right and Down to the one after.
class RadioItem final : public QRadioButton {
 public:
  RadioItem(const QString& text, QWidget* parent, std::function<void(int step)> on_arrow)
      : QRadioButton(text, parent), on_arrow_(std::move(on_arrow)) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if ((event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      const int key = event->key();
      if (key == Qt::Key_Left || key == Qt::Key_Up || key == Qt::Key_Right || key == Qt::Key_Down) {
        on_arrow_(key == Qt::Key_Left || key == Qt::Key_Up ? -1 : 1);
        return;
      }
    }
    QRadioButton::keyPressEvent(event);
  }

 private:
  std::function<void(int step)> on_arrow_;
};

// A group box with one radio button per item, filled column by column. The group is one stop in the tab
// order: Tab reaches its chosen item (the first when none is chosen).
class RadioGroupPeer final : public WidgetPeer {
 public:
  RadioGroupPeer(TRadioGroup& group, QGroupBox* box, EventGate& gate)
      : WidgetPeer(box), group_(group), box_(box), gate_(gate) {
    auto* item_style = new RadioItemStyle;
    for (std::size_t i = 0; i < group.Items.size(); ++i) {
      const int index = static_cast<int>(i);
      auto* item = new RadioItem(ToQt(group.Items[i]), box, [this, index](int step) { MoveBy(index, step); });
      item->setAutoExclusive(true);
      item->setStyle(item_style);
      // Clicked, not toggled: choosing the item that is chosen already counts too.
      QObject::connect(item, &QRadioButton::clicked, item, [this, index] { UserChose(index); });
      items_.push_back(item);
    }
    // A widget does not own the style it is given: the box does, and deletes it after the items.
    item_style->setParent(box);
  }

  const std::vector<QRadioButton*>& Items() const { return items_; }

  void SetText(const std::string& text) override {
    if (box_)
      box_->setTitle(ToQt(text));
  }
  void SetBounds(int left, int top, int width, int height) override {
    WidgetPeer::SetBounds(left, top, width, height);
    Arrange();
  }
  void SetItemIndex(int index) override {
    const bool in_range = index >= 0 && static_cast<std::size_t>(index) < items_.size();
    for (std::size_t i = 0; i < items_.size(); ++i) {
      // An exclusive button cannot be unchecked on its own: lift the rule while showing "no item".
      items_[i]->setAutoExclusive(in_range);
      items_[i]->setChecked(in_range && static_cast<std::size_t>(index) == i);
      items_[i]->setAutoExclusive(true);
    }
    KeepOneTabStop();
  }

  // The tab order has no place for the items of a group that takes no focus.
  void TakeNoFocus() {
    takes_focus_ = false;
    for (QRadioButton* item : items_)
      item->setFocusPolicy(Qt::NoFocus);
  }
  void SetItemHint(int index, const std::string& text) override {
    if (index >= 0 && static_cast<std::size_t>(index) < items_.size())
      items_[static_cast<std::size_t>(index)]->setToolTip(ToQt(text));
  }

 private:
  void UserChose(int index) {
    gate_.Enter([this, index] { group_.UserSelected(index); });
    // The group may have refused the choice; show what it holds.
    if (group_.ItemIndex() != index)
      SetItemIndex(group_.ItemIndex());
    KeepOneTabStop();
  }

  void MoveBy(int from, int step) {
    const int count = static_cast<int>(items_.size());
    const int target = ((from + step) % count + count) % count;
    QRadioButton* to = items_[static_cast<std::size_t>(target)];
    to->setFocus(step < 0 ? Qt::BacktabFocusReason : Qt::TabFocusReason);
    to->setChecked(true);
    UserChose(target);  // as a click
  }

  void KeepOneTabStop() {
    if (!takes_focus_ || items_.empty())
      return;
    const int chosen = group_.ItemIndex();
    for (std::size_t i = 0; i < items_.size(); ++i) {
      const bool stop = chosen < 0 || static_cast<std::size_t>(chosen) >= items_.size()
                            ? i == 0
                            : static_cast<std::size_t>(chosen) == i;
      items_[i]->setFocusPolicy(stop ? Qt::StrongFocus : Qt::ClickFocus);
    }
  }

  // The items share the room below the caption: columns of equal width, rows of equal height.
  void Arrange() {
    if (!box_ || items_.empty())
      return;
    const int count = static_cast<int>(items_.size());
    const int columns = group_.Columns < 1 ? 1 : group_.Columns;
    const int per_column = (count + columns - 1) / columns;
    const int text_height = QFontMetrics(box_->font()).height();
    const int room = box_->height() - text_height - 5;
    const int item_width = (box_->width() - 10) / columns;
    const int item_height = room / per_column;
    const int top_margin = text_height + 1 + (room % per_column) / 2;
    for (int i = 0; i < count; ++i) {
      items_[static_cast<std::size_t>(i)]->setGeometry((i / per_column) * item_width + 8,
                                                       (i % per_column) * item_height + top_margin,
                                                       item_width, item_height);
    }
  }

  TRadioGroup& group_;
  QPointer<QGroupBox> box_;
  EventGate& gate_;
  std::vector<QRadioButton*> items_;  // children of box_
  bool takes_focus_ = true;
};

}  // namespace

std::vector<QWidget*> RealizeControl(TControl& control, QWidget& parent, EventGate& gate) {
  QWidget* widget = nullptr;
  std::vector<QWidget*> focus_widgets;
  switch (control.Kind()) {
    case ControlKind::Label: {
      auto* label = new QLabel(&parent);
      label->setTextFormat(Qt::PlainText);
      control.AttachPeer(std::make_unique<LabelPeer>(label));
      widget = label;
      break;
    }
    case ControlKind::Edit: {
      auto* edit = new QLineEdit(&parent);
      auto& edit_control = static_cast<TEdit&>(control);
      QObject::connect(edit, &QLineEdit::textEdited, edit, [&edit_control, &gate](const QString& text) {
        gate.Enter([&] { edit_control.UserChangedText(text.toStdString()); });
      });
      control.AttachPeer(std::make_unique<EditPeer>(edit));
      widget = edit;
      focus_widgets.push_back(edit);
      break;
    }
    case ControlKind::Button: {
      auto* button = new QPushButton(&parent);
      // Enter (Return or the keypad's) presses the focused button, as Space does, as in a Windows dialog.
      button->setAutoDefault(true);
      auto& button_control = static_cast<TButton&>(control);
      QObject::connect(button, &QPushButton::clicked, button,
                       [&button_control, &gate] { gate.Enter([&] { button_control.Click(); }); });
      control.AttachPeer(std::make_unique<ButtonPeer>(button));
      widget = button;
      focus_widgets.push_back(button);
      break;
    }
    case ControlKind::RadioGroup: {
      auto* box = new QGroupBox(&parent);
      auto& group = static_cast<TRadioGroup&>(control);
      auto peer = std::make_unique<RadioGroupPeer>(group, box, gate);
      for (QRadioButton* item : peer->Items())
        focus_widgets.push_back(item);
      if (control.TabOrder < 0)
        peer->TakeNoFocus();
      control.AttachPeer(std::move(peer));
      widget = box;
      break;
    }
  }
  widget->setObjectName(QString::fromStdString(control.Name()));
  if (control.TabOrder < 0) {
    widget->setFocusPolicy(Qt::NoFocus);
    for (QWidget* focusable : focus_widgets)
      focusable->setFocusPolicy(Qt::NoFocus);
    focus_widgets.clear();
  }

  ControlPeer& peer = *control.Peer();
  peer.SetText(control.Caption());
  peer.SetEnabled(control.Enabled());
  peer.SetHint(control.Hint());
  peer.SetBounds(control.Left(), control.Top(), control.Width(), control.Height());
  if (control.Kind() == ControlKind::RadioGroup) {
    auto& group = static_cast<TRadioGroup&>(control);
    peer.SetItemIndex(group.ItemIndex());
    for (std::size_t i = 0; i < group.Items.size(); ++i)
      peer.SetItemHint(static_cast<int>(i), group.ItemHint(static_cast<int>(i)));
  }
  gate.Watch(widget);
  return focus_widgets;
}

}  // namespace korvane::platform::qt
