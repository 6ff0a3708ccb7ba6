#include "platform/window/qt/program_icon.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>

#include "platform/window/qt/program_icon_pixels.h"

namespace korvane::platform::qt {

QIcon ProgramIcon() {
  QIcon icon;
  for (int i = 0; i < kProgramIconSizes; ++i) {
    const IconPixels& size = kProgramIconPixels[i];
    // The image reads the pixels in place; the pixmap keeps their format, which is the one the window
    // system's icon property takes, so nothing is converted on the way.
    const QImage image(reinterpret_cast<const uchar*>(size.pixels), size.size, size.size,
                       static_cast<qsizetype>(size.size) * 4, QImage::Format_ARGB32);
    icon.addPixmap(QPixmap::fromImage(image, Qt::NoFormatConversion));
  }
  return icon;
}

void GiveIconToApplication(const QIcon& icon) {
  if (QApplication::windowIcon().isNull())
    QApplication::setWindowIcon(icon);
}

}  // namespace korvane::platform::qt
