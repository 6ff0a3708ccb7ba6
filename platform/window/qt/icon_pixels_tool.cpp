// Build-time tool: reads the program icon's PNG files and writes a C++ source that holds each size's pixels
// as 32-bit ARGB values (not premultiplied, rows top to bottom), the form the window system's icon property
// takes. The program then shows its icon without decoding an image file or asking the image-format
// plug-ins to recognise one at every start.
//
// Usage: korvane-icon-pixels OUTPUT.cpp ICON.png...
#include <QFile>
#include <QImage>
#include <QString>
#include <cstdio>
#include <string>

namespace {

constexpr int kValuesPerLine = 8;

void WriteSize(const QImage& image, std::string& out) {
  const QString name = QStringLiteral("kPixels%1").arg(image.width());
  out += "const std::uint32_t " + name.toStdString() + "[] = {";
  int count = 0;
  char value[16];
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      out += count++ % kValuesPerLine == 0 ? "\n    " : " ";
      std::snprintf(value, sizeof value, "0x%08xu,", static_cast<unsigned>(image.pixel(x, y)));
      out += value;
    }
  }
  out += "\n};\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: korvane-icon-pixels OUTPUT.cpp ICON.png...\n");
    return 2;
  }
  std::string out =
      "// Made at build time by korvane-icon-pixels from the program icon's PNG files; not edited by hand.\n"
      "#include \"platform/window/qt/program_icon_pixels.h\"\n\n"
      "namespace korvane::platform::qt {\n\nnamespace {\n\n";
  std::string table = "const IconPixels kProgramIconPixels[] = {\n";
  int sizes = 0;
  for (int i = 2; i < argc; ++i) {
    QImage image(QString::fromLocal8Bit(argv[i]));
    if (image.isNull() || image.width() != image.height()) {
      std::fprintf(stderr, "korvane-icon-pixels: %s is not a square image that can be read\n", argv[i]);
      return 1;
    }
    image = image.convertToFormat(QImage::Format_ARGB32);
    WriteSize(image, out);
    table += "    {" + std::to_string(image.width()) + ", kPixels" + std::to_string(image.width()) + "},\n";
    ++sizes;
  }
  out += "\n}  // namespace\n\n" + table + "};\nconst int kProgramIconSizes = " + std::to_string(sizes) +
         ";\n\n}  // namespace korvane::platform::qt\n";
  QFile file(QString::fromLocal8Bit(argv[1]));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      file.write(out.data(), static_cast<qint64>(out.size())) != static_cast<qint64>(out.size())) {
    std::fprintf(stderr, "korvane-icon-pixels: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
