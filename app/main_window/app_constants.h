#pragma once

#include <QString>

namespace tonvale {

inline const QString APP_VERSION = QStringLiteral("1.2.5");
// Arpeggiator preview tempo while no analysis result exists.
inline constexpr int DEFAULT_BPM = 120;

}  // namespace tonvale
