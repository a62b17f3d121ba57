// Asks for the number of columns before the first row is built.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <optional>
#include <string>
#include <vector>

namespace tilvex {

class CColumnsDialog : public QDialog {
  Q_OBJECT

 public:
  // The prompt, and the counts to offer in list order; the first one starts selected.
  CColumnsDialog(QWidget* parent, const QString& prompt, const std::vector<std::string>& choices);

  // What is in the combo box's edit field.
  QString ColumnsText() const;
  QComboBox* Combo() const { return m_columnsCombo; }

 private:
  QLabel* m_prompt;
  QComboBox* m_columnsCombo;
};

}  // namespace tilvex
