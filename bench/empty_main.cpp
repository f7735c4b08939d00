// The least any C++ program linked as the programs are costs a run: it
// starts, loads the C++ runtime the way hkranker does (the system's
// libstdc++ unless HK_STATIC_RUNTIME), makes one string and exits. Timed
// beside the floors, it shows how much of a short run is the runtime's.
#include <string>

int main(int argc, char** argv) {
    const std::string name = argc > 0 ? argv[0] : "";
    return name.empty() ? 1 : 0;
}
