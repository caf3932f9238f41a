/*
 * Redirects TMPDIR and the desktop's file-URL handling for one scope and undoes both on
 * destruction, and flattens a NoteStream into pitch names, MIDI numbers or offsets that tests can
 * compare.
 */
#include "test_support.h"

#include <QDesktopServices>

#include <algorithm>

namespace tonvale::test {

ScopedTempRoot::ScopedTempRoot()
    : saved_(qgetenv("TMPDIR")), had_value_(qEnvironmentVariableIsSet("TMPDIR"))
{
    qputenv("TMPDIR", QFile::encodeName(dir_.path()));
}

ScopedTempRoot::~ScopedTempRoot()
{
    // Going by had_value_ keeps an unset TMPDIR unset rather than set to an empty value; dir_ is
    // removed only after this body has run.
    if (had_value_)
        qputenv("TMPDIR", saved_);
    else
        qunsetenv("TMPDIR");
}

// QDesktopServices calls the slot named "open" for each file URL until the destructor unsets the
// handler.
FileUrlRecorder::FileUrlRecorder() { QDesktopServices::setUrlHandler("file", this, "open"); }

FileUrlRecorder::~FileUrlRecorder() { QDesktopServices::unsetUrlHandler("file"); }

void FileUrlRecorder::open(const QUrl& url) { opened.append(url); }

namespace {
std::string join_names(const std::vector<theory::Pitch>& pitches)
{
    std::string out;
    for (const auto& p : pitches)
        out += (out.empty() ? "" : " ") + p.name_with_octave();
    return out;
}

std::vector<int> sorted_midi(const std::vector<theory::Pitch>& pitches)
{
    std::vector<int> out;
    for (const auto& p : pitches)
        out.push_back(p.midi());
    // Sorting makes the result independent of the order a chord lists its pitches.
    std::sort(out.begin(), out.end());
    return out;
}
}  // namespace

std::vector<std::string> spelled(const theory::NoteStream& stream)
{
    std::vector<std::string> out;
    stream.visit_notes_and_chords(
        [&](double, const theory::Note& n) { out.push_back(join_names({n.pitch})); },
        [&](double, const theory::Chord& c) { out.push_back(join_names(c.pitches)); });
    return out;
}

std::vector<std::vector<int>> midi_numbers(const theory::NoteStream& stream)
{
    std::vector<std::vector<int>> out;
    stream.visit_notes_and_chords(
        [&](double, const theory::Note& n) { out.push_back({n.pitch.midi()}); },
        [&](double, const theory::Chord& c) { out.push_back(sorted_midi(c.pitches)); });
    return out;
}

std::vector<double> offsets(const theory::NoteStream& stream)
{
    std::vector<double> out;
    // Reads every element's offset straight from elements(), not through the note-and-chord
    // visitor used above.
    for (const auto& te : stream.elements())
        out.push_back(te.offset);
    return out;
}

}  // namespace tonvale::test
