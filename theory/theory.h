#pragma once

// The music-theory and MIDI-file facility in one include.
#include "theory/midi/midi_file.h"
#include "theory/music/chord.h"
#include "theory/music/errors.h"
#include "theory/music/note_stream.h"
#include "theory/music/pitch.h"
#include "theory/music/scale.h"
