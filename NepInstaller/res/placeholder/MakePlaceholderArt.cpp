// Draws stand-in pictures and icons of the right sizes for a branding whose artwork is not in the
// tree yet, so that the program builds and shows its layout:
//   MakePlaceholderArt <branding> <output directory> <name>...
// with names bitmap135 ... bitmap139, icon128, icon132, icon133.
#include <QColor>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QString>
#include <cstdio>

namespace {

// A 647 by 145 pixel banner with a diagonal gradient, white rings on the right and the branding
// name with a caption line on the left.
QImage Banner(const QString& branding, const QColor& tone) {
  QImage image(647, 145, QImage::Format_ARGB32);
  QPainter painter(&image);
  QLinearGradient gradient(0, 0, 647, 145);
  gradient.setColorAt(0, tone.darker(160));
  gradient.setColorAt(1, tone.lighter(130));
  painter.fillRect(image.rect(), gradient);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(255, 255, 255, 90), 3));
  // Radii step by 28 from 30 while they stay below 200, so seven rings are drawn (30, 58, 86, 114,
  // 142, 170, 198), all centred at (560, 72).
  for (int r = 30; r < 200; r += 28) painter.drawEllipse(QPoint(560, 72), r, r);
  painter.setPen(Qt::white);
  QFont font(QStringLiteral("Sans Serif"));
  font.setPixelSize(30);
  font.setBold(true);
  painter.setFont(font);
  painter.drawText(QRect(24, 20, 500, 60), Qt::AlignLeft | Qt::AlignVCenter, branding);
  font.setPixelSize(14);
  font.setBold(false);
  painter.setFont(font);
  painter.drawText(QRect(24, 70, 500, 30), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("placeholder artwork"));
  return image;
}

// A 175 by 360 pixel side picture with a vertical gradient and index + 1 translucent circles
// stacked down its middle.
QImage Side(int index, const QColor& tone) {
  QImage image(175, 360, QImage::Format_ARGB32);
  QPainter painter(&image);
  QLinearGradient gradient(0, 0, 0, 360);
  gradient.setColorAt(0, tone.lighter(140));
  gradient.setColorAt(1, tone.darker(140));
  painter.fillRect(image.rect(), gradient);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(255, 255, 255, 70));
  // With index 3 the circles sit at y 60, 130, 200 and 270, and each has a 26-pixel radius, so
  // they all fit in the 360-pixel height. A negative index draws no circle.
  for (int i = 0; i <= index; ++i) painter.drawEllipse(QPoint(88, 60 + i * 70), 26, 26);
  return image;
}

QImage Icon(const QString& name, const QColor& tone) {
  QImage image(32, 32, QImage::Format_ARGB32);
  // The image is cleared to transparent first, so everything outside the box and the antenna stays
  // see-through.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  // A small box with an antenna: a device; 133 (download mode) in amber, the others in the tone.
  const QColor body = name == QStringLiteral("icon133") ? QColor(230, 150, 20) : tone;
  painter.setPen(QPen(body.darker(150), 1.5));
  painter.setBrush(body);
  painter.drawRoundedRect(QRectF(4, 12, 24, 16), 3, 3);
  painter.drawLine(QPointF(22, 12), QPointF(26, 3));
  painter.setBrush(Qt::white);
  painter.drawEllipse(QPointF(10, 20), 2.5, 2.5);
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  // The painter needs a gui application to exist before it can use fonts for the banner's text.
  QGuiApplication app(argc, argv);
  // A branding, a directory and at least one name are required; anything less exits with 2.
  if (argc < 4) {
    std::fprintf(stderr, "usage: MakePlaceholderArt <branding> <directory> <name>...\n");
    return 2;
  }
  const QString branding = QString::fromLocal8Bit(argv[1]);
  const QDir directory(QString::fromLocal8Bit(argv[2]));
  // mkpath creates the directory and any missing parents, and it does nothing if they already
  // exist.
  QDir().mkpath(directory.path());
  // A branding name ending in "QV" gets the first tone; any other branding gets the second.
  const QColor tone = branding.endsWith(QStringLiteral("QV")) ? QColor(20, 130, 120) : QColor(30, 90, 170);
  for (int i = 3; i < argc; ++i) {
    const QString name = QString::fromLocal8Bit(argv[i]);
    QImage image;
    if (name == QStringLiteral("bitmap139")) {
      image = Banner(branding, tone);
    } else if (name.startsWith(QStringLiteral("bitmap"))) {
      // The digits after "bitmap" minus 135 give the index: "bitmap137" gives 2, which draws three
      // circles. A suffix that is not a number gives index -135, which draws no circle.
      image = Side(name.mid(6).toInt() - 135, tone);
    } else {
      image = Icon(name, tone);
    }
    // Each image is written as "<name>.png". The first failed write ends the run with 1, and
    // images already written stay in the directory.
    if (!image.save(directory.filePath(name + QStringLiteral(".png")))) {
      std::fprintf(stderr, "cannot write %s\n", argv[i]);
      return 1;
    }
  }
  return 0;
}
