#include "about/about_dialog.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <array>

namespace tilvex {

namespace {

// The box was laid out in dialog units of an 8-point font whose base units are 6 x 13 pixels.
constexpr int DuX(int units) { return (units * 6 + 2) / 4; }
constexpr int DuY(int units) { return (units * 13 + 4) / 8; }
constexpr QRect DuRect(int x, int y, int width, int height) {
  return QRect(DuX(x), DuY(y), DuX(width), DuY(height));
}

constexpr std::array<const char*, 17> kCredits = {
    "Tilvex ",
    "Version 2.0",
    "21-Apr-2008",
    "by : The Tilvex developers",
    "Email : none, see the README",
    "",
    "Special thanks to:",
    "",
    "libjpeg-turbo, libspng, giflib, libtiff",
    "by : their authors and contributors",
    "https://libjpeg-turbo.org",
    "",
    "JMatrixCtrl (This Control)",
    "by : The Tilvex developers, on Qt 6",
    "https://www.qt.io",
    "",
    "Free , Free & Free",
};

}  // namespace

CAboutDialog::CAboutDialog(QWidget* parent, MatrixClock* clock)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      m_matrix(new JMatrixCtrl(this, clock)),
      m_ok(new QPushButton(tr("OK"), this)) {
  setWindowTitle(tr("About Tilvex"));
  setFixedSize(DuX(272), DuY(186));

  m_matrix->Create(DuRect(7, 7, 258, 152), this);
  // The panel armed its first reveal with the 1 s default when it was created, so the text
  // starts 1 s after opening; the 10 s start delay only holds for a panel created later.
  m_matrix->SetStartDelay(10);
  m_matrix->SetPageDelay(10);
  for (const char* line : kCredits) m_matrix->AddLine(QString::fromUtf8(line));

  m_ok->setGeometry(DuRect(111, 165, 50, 14));
  m_ok->setFlat(true);
  // Not the default button: a focused auto-default button would become the default.
  m_ok->setAutoDefault(false);
  m_ok->setDefault(false);
  connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
  m_ok->setFocus();
}

void CAboutDialog::showEvent(QShowEvent* event) {
  // Centred by hand: QDialog's own placement makes room for a title bar this box does not have.
  if (QWidget* owner = parentWidget()) {
    const QWidget* window = owner->window();
    QRect box(QPoint(), size());
    box.moveCenter(window->frameGeometry().center());
    if (const QScreen* screen = window->screen()) {
      const QRect area = screen->availableGeometry();
      box.moveRight(std::min(box.right(), area.right()));
      box.moveBottom(std::min(box.bottom(), area.bottom()));
      box.moveLeft(std::max(box.left(), area.left()));
      box.moveTop(std::max(box.top(), area.top()));
    }
    move(box.topLeft());
  }
  QDialog::showEvent(event);
}

void CAboutDialog::keyPressEvent(QKeyEvent* event) {
  // QDialog ignores Enter when no button is the default; here it closes the box as OK does.
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  if (enter && modifiers == Qt::NoModifier) {
    accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void CAboutDialog::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  // Without a title bar nothing else marks where the box ends.
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::Dark));
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace tilvex
