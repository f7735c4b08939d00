// hkview: shows HKRanker's bulletins on a terminal, as an HTML page or as a
// PNG picture.
#include "shell/entry.h"
#include "view/viewer.h"

int main(int argc, char** argv) { return hk::shell::runMain(argc, argv, hk::view::runViewer); }
