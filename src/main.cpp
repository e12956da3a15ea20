/*
 * Hands the whole process to run, which never returns.
 */
#include "lib/run.hpp"

int main() { velundar::run(); }
