/*
 * Hands the arguments to run and returns its exit code.
 */
#include "lib/startup.h"

int main(int argc, char** argv) { return calvorin::lib::run(argc, argv); }
