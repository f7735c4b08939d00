// hkstats: a history of a Hollyhock BBS's user base, and top lists of a
// week, month or year from it.
#include "stats/program.h"

int main(int argc, char** argv) { return hk::stats::runProgram(argc, argv); }
