/*
 * Builds a two-box form in code: the constructor copies the given options into the check boxes,
 * the buttons end the dialog through accept or reject, and Choice turns the boxes back into an
 * OptionChoice.
 */
#include "app/option_dialog.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace tilvex {

COptionDialog::COptionDialog(QWidget* parent, const OptionChoice& options)
    : QDialog(parent),
      m_skipFirstRowMessage(new QCheckBox("Don't show message after creating first row", this)),
      m_deleteTempFiles(new QCheckBox("Delete temprary files after  loading images", this)) {
  setWindowTitle("Option");
  m_skipFirstRowMessage->setChecked(options.skipFirstRowMessage);
  m_deleteTempFiles->setChecked(options.deleteTempFiles);

  auto* ok = new QPushButton("OK", this);
  auto* cancel = new QPushButton("Cancel", this);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cancel);
  buttons->addWidget(ok);

  // Constructed on the dialog, this becomes its layout; addLayout below then takes ownership of
  // the button row, which was made without a parent.
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_skipFirstRowMessage);
  layout->addWidget(m_deleteTempFiles);
  layout->addLayout(buttons);

  // OK first, then Cancel and the two boxes, as the keyboard walks them.
  setTabOrder(ok, cancel);
  setTabOrder(cancel, m_skipFirstRowMessage);
  setTabOrder(m_skipFirstRowMessage, m_deleteTempFiles);
  ok->setFocus();
}

OptionChoice COptionDialog::Choice() const {
  // Filled by position: the skip flag first, then the delete flag.
  return {m_skipFirstRowMessage->isChecked(), m_deleteTempFiles->isChecked()};
}

}  // namespace tilvex
