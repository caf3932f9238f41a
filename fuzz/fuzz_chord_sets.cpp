// Feeds arbitrary bytes to the chord-set file reader. It accepts exactly what the JSON
// library's whole-document reading accepts as an object of string lists, with the same sets
// (a repeated name's last value at its first place); what it accepts survives a save: written
// out and read again it is the same sets in the same order, and the combo's ordering lists
// every name once.
#include "app/main_window/chord_set_store.h"

#include "fuzz/fuzz_scratch.h"

#include <QByteArray>
#include <QStringDecoder>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>

using fuzz_support::broken;

namespace {

// UTF-8 as written, a leading U+FEFF included.
QString text_of(const std::string& utf8)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder(QByteArrayView(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

// The sets as the library's document reader sees them; nullopt for anything else.
std::optional<tonvale::ChordSetMap> read_as_document(const QByteArray& bytes)
{
    using Json = nlohmann::ordered_json;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return std::nullopt;
    const Json root = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (root.is_discarded() || !root.is_object())
        return std::nullopt;
    tonvale::ChordSetMap sets;
    for (const auto& [name, value] : root.items()) {
        if (!value.is_array())
            return std::nullopt;
        QStringList chords;
        for (const Json& chord : value) {
            if (!chord.is_string())
                return std::nullopt;
            chords.append(text_of(chord.get<std::string>()));
        }
        sets.emplace_back(text_of(name), std::move(chords));
    }
    return sets;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // Small inputs only: the document reader's ordered object is quadratic in its names.
    const std::optional<tonvale::ChordSetMap> expected =
        size <= 4096 ? read_as_document(bytes) : std::nullopt;
    tonvale::ChordSetMap sets;
    try {
        sets = tonvale::parse_chord_sets(bytes);
    } catch (const tonvale::ChordSetError&) {
        if (expected)
            broken("the reader refused a file the document reader takes");
        return 0;
    }
    if (size <= 4096 && !expected)
        broken("the reader took a file the document reader refuses");
    if (expected && *expected != sets)
        broken("the reader and the document reader disagree on the sets");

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
