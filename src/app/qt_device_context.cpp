#include "app/qt_device_context.h"

#include "view/zoom.h"

namespace tilvex {

namespace {

// Down to half size a bilinear sample sees every picture pixel.
constexpr double kBilinearDownTo = 0.5;
constexpr int kSamplesPerSide = 2;

QList<QRgb> ColorTable(const DibView& dib) {
  QList<QRgb> table;
  table.reserve(static_cast<qsizetype>(dib.palette.size()));
  for (const RgbQuad& c : dib.palette) table.push_back(qRgb(c.rgbRed, c.rgbGreen, c.rgbBlue));
  return table;
}

QImage::Format FormatOf(const DibView& dib) {
  switch (dib.header.biBitCount) {
    case 8:
      return QImage::Format_Indexed8;
    case 16:
      return dib.masks[1] == kMasks555[1] ? QImage::Format_RGB555 : QImage::Format_RGB16;
    case 24:
      return QImage::Format_BGR888;
    case 32:
      return QImage::Format_RGB32;
    default:
      return QImage::Format_Invalid;
  }
}

}  // namespace

DibImage ImageOf(const DibView& dib) {
  const int width = dib.header.biWidth;
  const int height = dib.header.biHeight;
  if (width <= 0 || height <= 0 || dib.bits.empty()) return {};
  const QImage::Format format = FormatOf(dib);
  if (format != QImage::Format_Invalid) {
    // Qt's converters do not take a negative line step, so the block is shown as it lies and
    // the painter turns it over.
    QImage image(dib.bits.data(), width, height, dib.stride, format);
    if (format == QImage::Format_Indexed8) image.setColorTable(ColorTable(dib));
    return {image, true};
  }
  const uchar* top = dib.bits.data() + static_cast<size_t>(height - 1) * dib.stride;
  // 1 and 4 bits: one byte per pixel.
  QImage image(width, height, QImage::Format_Indexed8);
  image.setColorTable(ColorTable(dib));
  const int bits = dib.header.biBitCount;
  for (int y = 0; y < height; ++y) {
    const uchar* row = top - static_cast<ptrdiff_t>(y) * dib.stride;
    uchar* out = image.scanLine(y);
    for (int x = 0; x < width; ++x) out[x] = PackedIndex(row, static_cast<size_t>(x), bits);
  }
  return {image, false};
}

void QtDeviceContext::StretchDIBits(const Rect& dst, const Rect& src, const DibView& dib) {
  const DibImage dibImage = ImageOf(dib);
  if (dibImage.image.isNull() || IsRectEmpty(dst) || IsRectEmpty(src)) return;
  const Rect to = ScaleRect(dst, m_zoom);
  if (IsRectEmpty(to)) return;
  m_painter.save();
  // At 1:1 and zoomed in, plain copies: each picture pixel becomes a block.
  m_painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  QRect source(src.left, src.top, src.Width(), src.Height());
  // Row y of the picture is row height - 1 - y of a bottom-up block.
  if (dibImage.bottomUp) source.moveTop(dib.header.biHeight - src.bottom);
  QImage image = dibImage.image;
  if (m_zoom < 1.0) {
    const QSize target(to.Width(), to.Height());
    if (m_zoom >= kBilinearDownTo) {
      m_painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    } else {
      // Far out, a bilinear sample would skip most pixels: take a few nearest samples per
      // screen pixel (cheap, and only of what is drawn), then average them.
      const QSize samples = (target * kSamplesPerSide).boundedTo(source.size());
      const QImage part = source == image.rect() ? image : image.copy(source);
      image = part.scaled(samples, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                  .scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
      source = image.rect();
    }
  }
  if (dibImage.bottomUp) {
    m_painter.translate(to.left, to.bottom);
    m_painter.scale(1, -1);
    m_painter.drawImage(QRect(0, 0, to.Width(), to.Height()), image, source);
  } else {
    m_painter.drawImage(QRect(to.left, to.top, to.Width(), to.Height()), image, source);
  }
  m_painter.restore();
}

}  // namespace tilvex
