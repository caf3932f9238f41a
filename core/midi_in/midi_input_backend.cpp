/*
 * Keeps one process-wide backend slot and filters driver byte strings down to well-formed UTF-8.
 * default_backend fills the slot lazily with a PortMidiBackend, and install_default_backend swaps
 * it. drop_invalid_utf8 walks the input once, asks sequence_length how long the valid sequence at
 * each position is, and skips a single byte whenever the answer is 0.
 */
#include "core/midi_in/midi_input_backend.h"

#include "core/midi_in/portmidi_backend.h"

#include <utility>

namespace midi_in {

namespace {

std::shared_ptr<MidiInputBackend>& installed_backend()
{
    // A function-local static, built once and empty until the first default_backend or
    // install_default_backend call.
    static std::shared_ptr<MidiInputBackend> backend;
    return backend;
}

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Length of the well-formed sequence starting at bytes[i], or 0 when there is none.
size_t sequence_length(std::string_view bytes, size_t i)
{
    const auto at = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char lead = at(i);
    if (lead < 0x80)
        return 1;
    size_t length = 0;
    // low and high bound only the second byte. E0 then needs A0–BF, so E0 80 80 (an overlong form)
    // gives 0. ED stops at 9F to keep out surrogates.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;  // overlong
        else if (lead == 0xED)
            high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;  // overlong
        else if (lead == 0xF4)
            high = 0x8F;  // above U+10FFFF
    } else {
        return 0;
    }
    // A sequence cut off by the end of the input gives 0, so only its lead byte is dropped and the
    // scan resumes on the next byte.
    if (i + length > bytes.size())
        return 0;
    if (at(i + 1) < low || at(i + 1) > high)
        return 0;
    for (size_t k = 2; k < length; ++k) {
        if (!is_continuation(at(i + k)))
            return 0;
    }
    return length;
}

}  // namespace

std::shared_ptr<MidiInputBackend> default_backend()
{
    auto& backend = installed_backend();
    // After install_default_backend(nullptr), this creates a fresh PortMidiBackend on the next
    // call.
    if (!backend)
        backend = std::make_shared<PortMidiBackend>();
    return backend;
}

std::shared_ptr<MidiInputBackend> install_default_backend(std::shared_ptr<MidiInputBackend> backend)
{
    return std::exchange(installed_backend(), std::move(backend));
}

std::string drop_invalid_utf8(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        const size_t length = sequence_length(bytes, i);
        if (length == 0) {
            // A byte with no valid sequence is dropped alone. In "A\xFFB" the FF goes and "AB"
            // remains; a stray continuation such as 82 is a lead outside every range, so it goes
            // too.
            ++i;
            continue;
        }
        text.append(bytes.substr(i, length));
        i += length;
    }
    return text;
}

}  // namespace midi_in
