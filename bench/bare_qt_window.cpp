// The floor for the window benchmark: the least a Qt 6 Widgets program does to show a window. One label in
// a top-level window; once shown, the file KORVANE_UI_PROBE names is written, as korvane writes it, so that
// the benchmark times both programs alike. Built with the benchmark only, never installed.
//
// With --text-measured the label's text is measured before show(), as a window that sizes its controls to
// their texts must: the font system is set up and the font opened before the window is shown, where the
// bare window leaves that to its first paint, after the probe.
#include <QApplication>
#include <QLabel>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QLabel label(QStringLiteral("Status: OK"));
  const QSize size(138, 288);  // the size of korvane's window
  if (argc > 1 && std::string(argv[1]) == "--text-measured") {
    label.resize(label.sizeHint().expandedTo(size));
  } else {
    label.resize(size);
  }
  label.show();
  label.activateWindow();
  if (const char* probe = std::getenv("KORVANE_UI_PROBE"); probe != nullptr) {
    // Written beside and renamed over, so that a reader never sees half of it.
    const std::string partial = std::string(probe) + ".partial";
    {
      std::ofstream out(partial, std::ios::trunc);
      out << "Label\t" << label.text().toStdString() << "\t1\t\n(focus)\t\n";
    }
    std::rename(partial.c_str(), probe);
  }
  return QApplication::exec();
}
