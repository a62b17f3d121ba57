#include "app/qt_device_context.h"

namespace tilvex {

namespace {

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
  m_painter.save();
  // Plain copies, no smoothing, whatever the sizes.
  m_painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  QRect source(src.left, src.top, src.Width(), src.Height());
  if (dibImage.bottomUp) {
    // Row y of the picture is row height - 1 - y of the block.
    source.moveTop(dib.header.biHeight - src.bottom);
    m_painter.translate(dst.left, dst.bottom);
    m_painter.scale(1, -1);
    m_painter.drawImage(QRect(0, 0, dst.Width(), dst.Height()), dibImage.image, source);
  } else {
    m_painter.drawImage(QRect(dst.left, dst.top, dst.Width(), dst.Height()), dibImage.image,
                        source);
  }
  m_painter.restore();
}

}  // namespace tilvex
