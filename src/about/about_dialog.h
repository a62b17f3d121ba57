// Help > About: a box without a title bar that shows the credits on the matrix panel.
#pragma once

#include <QDialog>

#include "about/jmatrix_ctrl.h"

class QPushButton;

namespace tilvex {

class CAboutDialog : public QDialog {
  Q_OBJECT

 public:
  // The clock drives the panel (a test passes a manual one); it is not owned and must outlive
  // the box. Without one the panel keeps real time.
  explicit CAboutDialog(QWidget* parent = nullptr, MatrixClock* clock = nullptr);

  JMatrixCtrl* Matrix() const { return m_matrix; }
  QPushButton* OkButton() const { return m_ok; }

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  JMatrixCtrl* m_matrix;
  QPushButton* m_ok;
};

}  // namespace tilvex
