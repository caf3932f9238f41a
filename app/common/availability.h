#pragma once

// Which optional components this process has. Set once at start-up from the
// build configuration; tests may flip a flag (and restore it) to exercise the
// fallbacks without a second build.
namespace tonvale {

extern bool HAS_PIANO_WIDGET;
extern bool HAS_THEMES;
extern bool HAS_ANALYSIS;
extern bool HAS_THEORY;
extern bool HAS_MIDI_INPUT;

// Prints the start-up warning line for every main-module component that is off.
void print_main_module_warnings();
// Prints the piano module's own lines (the MIDI-input layer prints none).
void print_piano_module_warnings();

// Restores a flag when a test's scope ends.
class ScopedFlag {
public:
    ScopedFlag(bool& flag, bool value) : flag_(flag), saved_(flag) { flag_ = value; }
    ~ScopedFlag() { flag_ = saved_; }
    ScopedFlag(const ScopedFlag&) = delete;
    ScopedFlag& operator=(const ScopedFlag&) = delete;

private:
    bool& flag_;
    bool saved_;
};

}  // namespace tonvale
