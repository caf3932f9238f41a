#pragma once

#include "app/piano/piano_widget.h"

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <string>
#include <vector>

namespace arp_test {

// The piano arpeggiator's reference cases.
const nlohmann::json& reference();

std::vector<std::string> strings(const nlohmann::json& list);

// Puts one clip with these notes into the panel's list and selects it.
void select_clip(piano::PianoWidget& panel, const std::vector<std::string>& notes,
                 const QString& chord_name = QStringLiteral("C"));

}  // namespace arp_test
