// The "Option" dialog of View > Settings.
#pragma once

#include <QCheckBox>
#include <QDialog>

#include "platform/view_host.h"

namespace tilvex {

// Seeded from an OptionChoice and read back through Choice. It applies nothing itself: the caller
// takes the result only when exec returns Accepted.
class COptionDialog : public QDialog {
  Q_OBJECT

 public:
  COptionDialog(QWidget* parent, const OptionChoice& options);

  OptionChoice Choice() const;
  QCheckBox* SkipFirstRowMessageBox() const { return m_skipFirstRowMessage; }
  QCheckBox* DeleteTempFilesBox() const { return m_deleteTempFiles; }

 private:
  QCheckBox* m_skipFirstRowMessage;
  QCheckBox* m_deleteTempFiles;
};

}  // namespace tilvex
