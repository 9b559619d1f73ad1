/*
 * Hands the process arguments to run_entry() and exits with its result.
 */
#include "app/entry.h"

int main(int argc, char** argv) { return tovrel::run_entry(argc, argv); }
