#pragma once

// The music-theory and MIDI-file facility in one include.
#include "core/midi/midi_file.h"
#include "core/music/chord.h"
#include "core/music/errors.h"
#include "core/music/note_stream.h"
#include "core/music/pitch.h"
#include "core/music/scale.h"
