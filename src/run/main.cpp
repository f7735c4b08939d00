// hkranker: ranks the users of a Hollyhock BBS and writes the top-ten
// bulletins. Every argument names a user to leave out.
#include "run/run.h"
#include "shell/entry.h"

int main(int argc, char** argv) { return hk::shell::runMain(argc, argv, hk::run::runRanker); }
