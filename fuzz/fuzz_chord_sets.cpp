// Feeds arbitrary bytes to the chord-set file reader. It either says why the file is
// refused or returns sets that survive a save: written out and read again they are the
// same sets in the same order, and the combo's ordering lists every name once.
#include "app/main_window/chord_set_store.h"

#include "fuzz/fuzz_scratch.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

using fuzz_support::broken;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    tonvale::ChordSetMap sets;
    try {
        sets = tonvale::parse_chord_sets(bytes);
    } catch (const tonvale::ChordSetError&) {
        return 0;
    }

    for (const QByteArray& ending : {QByteArrayLiteral("\n"), QByteArrayLiteral("\r\n")}) {
        const QByteArray saved = tonvale::serialize_chord_sets(sets, ending);
        for (char c : saved)
            if (static_cast<unsigned char>(c) > 0x7F)
                broken("a saved chord-set file holds a byte beyond ASCII");
        tonvale::ChordSetMap again;
        try {
            again = tonvale::parse_chord_sets(saved);
        } catch (const tonvale::ChordSetError&) {
            broken("a saved chord-set file does not read back");
        }
        if (again != sets)
            broken("a saved chord-set file reads back as other sets");
    }

    const QStringList names = tonvale::sorted_set_names(sets);
    if (names.size() != static_cast<qsizetype>(sets.size()))
        broken("the sorted names are not one per set");
    for (const auto& entry : sets)
        if (!names.contains(entry.first) || !tonvale::find_set(sets, entry.first))
            broken("a set's name is missing from the sorted names");
    return 0;
}
