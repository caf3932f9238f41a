/*
 * Starts the standalone piano window with the command-line arguments.
 */
#include "piano_widget/piano_window.h"

int main(int argc, char** argv) { return piano::run_standalone(argc, argv); }
