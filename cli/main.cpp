/*
 * Passes the arguments after the program name to the dispatcher.
 */
#include "command.h"

#include <iostream>

int main(int argc, char** argv)
{
    cli::Args args(argv + 1, argv + argc);
    return cli::run(args, std::cout, std::cerr);
}
