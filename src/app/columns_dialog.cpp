/*
 * Builds a small dialog with a prompt, an editable combo box and two buttons. Start accepts and
 * Abort rejects; the entry is not checked here, so ColumnsText() can return any text, even none.
 */
#include "app/columns_dialog.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace tilvex {

CColumnsDialog::CColumnsDialog(QWidget* parent, const QString& prompt,
                               const std::vector<std::string>& choices)
    : QDialog(parent), m_prompt(new QLabel(prompt, this)), m_columnsCombo(new QComboBox(this)) {
  setWindowTitle("Tilvex");
  m_columnsCombo->setEditable(true);
  m_columnsCombo->setInsertPolicy(QComboBox::NoInsert);
  // The list comes sorted as text already; the box must not resort or add what is typed.
  for (const std::string& choice : choices) m_columnsCombo->addItem(QString::fromStdString(choice));
  m_columnsCombo->setCurrentIndex(choices.empty() ? -1 : 0);
  if (choices.empty()) m_columnsCombo->setEditText({});

  auto* abort = new QPushButton("Abort", this);
  auto* start = new QPushButton("Start", this);
  start->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(abort);
  buttons->addStretch();
  buttons->addWidget(start);
  connect(start, &QPushButton::clicked, this, &QDialog::accept);
  connect(abort, &QPushButton::clicked, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_prompt);
  layout->addWidget(m_columnsCombo);
  layout->addLayout(buttons);
  // Tab goes from the field to Start and then to Abort, although Abort stands first in the row.
  setTabOrder(m_columnsCombo, start);
  setTabOrder(start, abort);
  m_columnsCombo->setFocus();
  // The width is fixed at the layout's hint but not below 220 px: a hint of 180 gives 220, one of
  // 300 stays.
  setFixedWidth(sizeHint().width() < 220 ? 220 : sizeHint().width());
}

QString CColumnsDialog::ColumnsText() const { return m_columnsCombo->currentText(); }

}  // namespace tilvex
