// The media backends allocate inside FFmpeg and PulseAudio, which are built
// without frame pointers: only full unwinding reaches the Qt frames that the
// leak suppressions name. Read by AddressSanitizer at start; ASAN_OPTIONS
// still overrides it.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
