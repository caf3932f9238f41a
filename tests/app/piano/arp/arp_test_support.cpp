/*
 * Helpers shared by the arp tests: the reference JSON loaded on first use, conversion of a JSON
 * array to a string list, and putting one selected chord clip into a panel's list.
 */
#include "arp_test_support.h"

#include "app/piano/midi_drop_list.h"

#include <fstream>
#include <stdexcept>

namespace arp_test {

const nlohmann::json& reference()
{
    // Parsed once, on the first call, through a function-local static. A missing file throws
    // runtime_error, and since the initialisation did not finish, the next call tries again.
    static const nlohmann::json data = [] {
        std::ifstream in(std::string(TONVALE_ARP_TEST_DATA) + "/piano_arps.json");
        if (!in)
            throw std::runtime_error("piano_arps.json is missing");
        return nlohmann::json::parse(in);
    }();
    return data;
}

std::vector<std::string> strings(const nlohmann::json& list)
{
    std::vector<std::string> out;
    for (const auto& s : list)
        out.push_back(s.get<std::string>());
    return out;
}

void select_clip(piano::PianoWidget& panel, const std::vector<std::string>& notes,
                 const QString& chord_name)
{
    auto* item = new piano::MidiClipItem(QString(), chord_name, chord_name, notes);
    panel.midi_list->addItem(item);
    // The item is made current and also selected, so the panel sees it either way.
    panel.midi_list->setCurrentItem(item);
    item->setSelected(true);
}

}  // namespace arp_test
