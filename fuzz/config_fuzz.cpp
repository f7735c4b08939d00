// Decoding HK.DAT: any bytes, any length.
//
// The input is the file. A file shorter than the record is corrupt; a longer
// one loads as its first 6141 bytes. Each of the four texts is the bytes
// after its length byte, no more than that byte counts, ending early only at
// a zero byte.
#include <string>

#include "config/configuration.h"
#include "fuzz_support.h"
#include "fake/fake_platform.h"

namespace {

using namespace hk;

void checkText(const std::string& text, const std::string& file, std::size_t offset, const char* name) {
    const auto length = static_cast<std::uint8_t>(file[offset]);
    fuzz::require(text.size() <= length, name, "longer than its length byte");
    fuzz::require(file.compare(offset + 1, text.size(), text) == 0, name, "not the bytes of the file");
    fuzz::require(text.find('\0') == std::string::npos, name, "holds a zero byte");
    fuzz::require(text.size() == length || file[offset + 1 + text.size()] == '\0', name,
                  "ends before its length without a zero byte");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string file(reinterpret_cast<const char*>(data), size);

    platform::FakeFileSystem files;
    platform::FakeEnvironment environment;
    environment.variables["HK"] = "C:\\BBS";
    files.setFile("C:\\BBS\\HK.DAT", file);
    auto loaded = config::loadConfiguration(files, environment);

    if (size < config::kConfigRecordSize) {
        fuzz::require(!loaded.ok() && loaded.error().reason == Reason::configurationShort,
                      "a short HK.DAT is not reported as corrupt");
        return 0;
    }
    fuzz::require(loaded.ok(), "a whole HK.DAT does not load");
    const config::Configuration* texts = &loaded.value();
    checkText(texts->bbsName, file, config::kBbsNameOffset, "bbsName");
    checkText(texts->sysopName, file, config::kSysopNameOffset, "sysopName");
    checkText(texts->userDataDir, file, config::kUserDataDirOffset, "userDataDir");
    checkText(texts->bulletinDir, file, config::kBulletinDirOffset, "bulletinDir");

    // Only the first 6141 bytes count.
    const auto record = std::span(data, config::kConfigRecordSize);
    const config::Configuration direct = config::decodeConfiguration(record);
    fuzz::require(direct.bbsName == texts->bbsName && direct.sysopName == texts->sysopName &&
                      direct.userDataDir == texts->userDataDir && direct.bulletinDir == texts->bulletinDir,
                  "loading and decoding disagree");
    return 0;
}
