// The floor for the window benchmark: the least a Qt 6 Widgets program does to show a window. One label in
// a top-level window; once shown, the file KORVANE_UI_PROBE names is written, as korvane writes it, so that
// the benchmark times both programs alike, and written again with the line "(drawn)<TAB>1" right after the
// window's first paint, as korvane does. Built with the benchmark only, never installed.
//
// With --text-measured the label's text is measured before show(), as a window that sizes its controls to
// their texts must: the font system is set up and the font opened before the window is shown, where the
// bare window leaves that to its first paint, after the probe.
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

void WriteProbe(const QLabel& label, bool drawn) {
  const char* probe = std::getenv("KORVANE_UI_PROBE");
  if (probe == nullptr)
    return;
  // Written beside and renamed over, so that a reader never sees half of it.
  const std::string partial = std::string(probe) + ".partial";
  {
    std::ofstream out(partial, std::ios::trunc);
    out << "Label\t" << label.text().toStdString() << "\t1\t\n(focus)\t\n";
    if (drawn)
      out << "(drawn)\t1\n";
  }
  std::rename(partial.c_str(), probe);
}

// Writes the probe again once the first paint, and the flush to the screen after it, have ended.
class FirstPaintWatch final : public QObject {
 public:
  explicit FirstPaintWatch(QLabel& label) : QObject(&label), label_(label) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      watched->removeEventFilter(this);
      QMetaObject::invokeMethod(
          QCoreApplication::instance(), [&label = label_] { WriteProbe(label, true); }, Qt::QueuedConnection);
    }
    return false;
  }

 private:
  QLabel& label_;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QLabel label(QStringLiteral("Status: OK"));
  const QSize size(138, 288);  // the size of korvane's window
  if (argc > 1 && std::string(argv[1]) == "--text-measured") {
    label.resize(label.sizeHint().expandedTo(size));
  } else {
    label.resize(size);
  }
  label.installEventFilter(new FirstPaintWatch(label));
  label.show();
  label.activateWindow();
  WriteProbe(label, false);
  return QApplication::exec();
}
