/*
 * Passes the command line to plumdial::run, whose result becomes the exit status.
 */
#include "lib/app.hpp"

int main(int argc, char **argv) { return plumdial::run(argc, argv); }
