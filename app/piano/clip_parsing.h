#pragma once

#include "core/music/note_stream.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Turning a dropped MIDI file or chord text into what the clip list shows and plays. Qt-free,
// so the rules can be checked without a window.
namespace piano {

struct ClipInfo {
    std::string label;
    std::optional<std::string> chord_name;
    std::vector<std::string> note_names;
};

// " — ": a space, an em dash and a space.
inline constexpr const char* CLIP_LABEL_SEPARATOR = " \u2014 ";

// Names the stream's first chord: the single notes at the first onset, else the first chord
// of the merged stream. Fills `info` step by step, so a throw leaves the partial chord name and
// notes in it; the label is set last.
void describe_first_chord(const theory::NoteStream& stream, const std::string& file_name,
                          ClipInfo& info);

// The clip of a MIDI file, labelled with its file name. Never throws: a failure keeps the
// bare file name and whatever chord name and notes were found before it.
ClipInfo parse_midi_clip(const std::filesystem::path& file_path, bool has_theory);

// The clip of a chord text: its pitches in chord_octave when the text names a chord.
ClipInfo parse_chord_text(const std::string& text, int chord_octave, bool has_theory);

// The chord name made safe as one file name on any desktop system: path separators, the
// characters Windows refuses (: * ? " < > |) and control characters become "_".
std::string safe_file_name(const std::string& name);

// Text without the white space around it.
std::string strip(const std::string& text);

}  // namespace piano
