/*
 * Hands the process to the start-up sequence, which never returns here.
 */
#include "kivo/app/startup.hpp"

int main() { kivo::app::run(); }
