// Crossing between the program's strings and Qt's.
#pragma once

#include <QFile>
#include <QString>
#include <string>
#include <string_view>

namespace tilvex {

// The program's texts are UTF-8.
inline QString ToQt(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// File names are bytes, not text: QFile's encoding turns them into a QString and back into the
// same bytes, whatever they are.
inline std::string PathBytes(const QString& path) { return QFile::encodeName(path).toStdString(); }
inline QString PathFromBytes(std::string_view path) {
  return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

}  // namespace tilvex
