/*
 * Hands the command line to quirel::run and returns its result.
 */
#include "shell/startup.h"

int main(int argc, char** argv) { return quirel::run(argc, argv); }
