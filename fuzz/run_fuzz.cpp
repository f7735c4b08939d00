// A whole run over the in-memory file system.
//
// Input: a flags byte, a fault (operation byte, ordinal byte), the lengths of
// HK.DAT, USERIDX.DAT and USER.DAT (4 bytes each), their bytes, and the rest
// as the command-line arguments, separated by zero bytes. The user files go
// where the HK.DAT of the input says.
//
// Every run must end with exit code 0, 1 or 2 and leave the BBS's files as
// they were and no temporary file behind. Exit code 0 means all 21 bulletins
// are there and well formed; 1 and 2 come with one of the run's messages,
// naming the file that failed. Without a fault and with all three files in
// place, the run must succeed.
#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "bulletin/bulletins.h"
#include "codec/text_mode.h"
#include "config/configuration.h"
#include "fuzz_support.h"
#include "fake/fake_platform.h"
#include "run/failures.h"
#include "ranking/scan.h"
#include "run/run.h"
#include "support/bulletin_check.h"
#include "userbase/user_base.h"

namespace {

using namespace hk;
using platform::FileOperation;

enum Flags : std::uint8_t {
    kHkVariable = 1 << 0,  // HK names C:\BBS; else HK.DAT is in the current directory
    kRawTexts = 1 << 1,    // names and texts keep bytes that break the line checks
    kNoHkDat = 1 << 2,
    kNoIndexFile = 1 << 3,
    kNoUserFile = 1 << 4,
};

// clang-format off
constexpr FileOperation kFaults[] = {
    FileOperation::open,  FileOperation::read,  FileOperation::create, FileOperation::write,
    FileOperation::flush, FileOperation::close, FileOperation::rename,
};
// clang-format on

// Replaces the bytes of a counted text that would break the line-by-line
// checks (CR, LF, colour command bytes, box bytes) by harmless ones.
void makePrintable(std::string& file, std::size_t offset) {
    if (offset >= file.size()) return;
    const std::size_t length = static_cast<std::uint8_t>(file[offset]);
    for (std::size_t i = offset + 1; i <= offset + length && i < file.size(); ++i) {
        auto& c = reinterpret_cast<std::uint8_t&>(file[i]);
        if (test::breaksPrintableText(c)) c ^= 0x40;
    }
}

std::string textMode(std::string_view text) {
    std::string out;
    codec::appendTextMode(out, text);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InputReader input(data, size);
    const std::uint8_t flags = input.byte();
    // 0: none, 1-7: kFaults, 8: a short read, 9: a directory flush.
    const std::uint8_t faultKind = input.byte() % 10;
    const int faultOrdinal = input.byte() + 1;
    const std::uint32_t hkLength = input.u32();
    const std::uint32_t indexLength = input.u32();
    const std::uint32_t usersLength = input.u32();
    std::string hkDat = input.bytes(hkLength);
    const std::string index = input.bytes(indexLength);
    std::string users = input.bytes(usersLength);
    std::vector<std::string> arguments;
    {
        const std::string rest = input.rest();
        std::size_t start = 0;
        while (start < rest.size() && arguments.size() < 16) {
            std::size_t end = rest.find('\0', start);
            if (end == std::string::npos) end = rest.size();
            arguments.push_back(rest.substr(start, end - start));
            start = end + 1;
        }
    }

    const bool printable = !(flags & kRawTexts);
    if (printable) {
        makePrintable(hkDat, config::kBbsNameOffset);
        makePrintable(hkDat, config::kSysopNameOffset);
        for (std::size_t at = 0; at < users.size(); at += userbase::kUserRecordSize) {
            makePrintable(users, at + userbase::kUserNameOffset);
        }
    }

    platform::FakePlatform p;
    std::string hkPath = "HK.DAT";
    if (flags & kHkVariable) {
        p.environment.variables["HK"] = "C:\\BBS";
        hkPath = "C:\\BBS\\HK.DAT";
    }
    std::optional<config::Configuration> texts;
    if (hkDat.size() >= config::kConfigRecordSize) {
        texts = config::decodeConfiguration(std::span(reinterpret_cast<const std::uint8_t*>(hkDat.data()),
                                                      config::kConfigRecordSize));
    }
    const std::string userDataDir = texts ? texts->userDataDir : "";
    std::vector<std::pair<std::string, std::string>> bbsFiles;
    if (!(flags & kNoHkDat)) bbsFiles.emplace_back(hkPath, hkDat);
    if (!(flags & kNoIndexFile)) bbsFiles.emplace_back(userDataDir + userbase::kIndexFileName, index);
    if (!(flags & kNoUserFile)) bbsFiles.emplace_back(userDataDir + userbase::kUserFileName, users);
    for (const auto& [path, bytes] : bbsFiles) p.files.setFile(path, bytes);

    if ((faultKind >= 1 && faultKind <= 7) || faultKind == 9) {
        const FileOperation operation = faultKind == 9 ? FileOperation::flushDirectory : kFaults[faultKind - 1];
        p.files.failWhen = [&p, operation, faultOrdinal](FileOperation op, const std::string&) {
            return op == operation && p.files.count(op) == faultOrdinal;
        };
    } else if (faultKind == 8) {
        p.files.limitRead = [calls = 0, faultOrdinal](const std::string&, std::uint64_t,
                                                      std::size_t wanted) mutable {
            return ++calls == faultOrdinal ? wanted / 2 : wanted;
        };
    }

    auto platform = p.platform();
    const int exitCode = run::runRanker(platform, arguments);
    const std::string& out = p.out.bytes;

    fuzz::require(exitCode == 0 || exitCode == 1 || exitCode == 2, "exit code not 0, 1 or 2");
    for (const auto& [path, bytes] : bbsFiles) {
        fuzz::require(p.files.contents(path) == bytes, "a BBS file was changed", path);
    }

    // Every file is a BBS file or a bulletin named as the configuration says.
    std::set<std::string> allowed;
    for (const auto& [path, bytes] : bbsFiles) allowed.insert(platform::FakeFileSystem::keyOf(path));
    std::vector<std::string> bulletins;
    if (texts) {
        for (const ranking::Category& category : ranking::kCategories) {
            for (const bulletin::Rendition rendition : bulletin::kRenditions) {
                bulletins.push_back(bulletin::bulletinPath(texts->bulletinDir, category, rendition));
                allowed.insert(platform::FakeFileSystem::keyOf(bulletins.back()));
            }
        }
    }
    for (const std::string& path : p.files.paths()) {
        fuzz::require(allowed.count(platform::FakeFileSystem::keyOf(path)) == 1, "a file left behind", path);
    }

    if (exitCode == 0) {
        fuzz::require(texts.has_value(), "success without a configuration");
        fuzz::require(out.ends_with("TOPULK.*.\r\n"), "success without the last progress text", out);
        const auto problems = test::bulletinSetProblems(
            [&](const std::string& path) { return p.files.contents(path); }, texts->bulletinDir, printable);
        std::string all;
        for (const std::string& problem : problems) all += problem + "\n";
        fuzz::require(problems.empty(), "success with broken bulletins", all);
        return 0;
    }

    // A failure ends the output with its one message: a row of the failure
    // table with the exit code, for a file the run could have named.
    std::vector<std::string> paths(bulletins.begin(), bulletins.end());
    if (texts) {
        paths.push_back(userDataDir + userbase::kUserFileName);
        paths.push_back(userDataDir + userbase::kIndexFileName);
    }
    std::vector<std::string> messages;
    for (const run::FailureText& row : run::kFailureTexts) {
        if (row.exitCode != exitCode) continue;
        if (row.text.find("%s") == std::string_view::npos) {
            messages.push_back(run::failureMessage(row.reason));
            continue;
        }
        for (const std::string& path : paths) messages.push_back(run::failureMessage(row.reason, path));
    }
    fuzz::require(std::any_of(messages.begin(), messages.end(),
                              [&](const std::string& m) { return out.ends_with(textMode(m)); }),
                  "a failure without its message", out);
    fuzz::require(faultKind != 0 || exitCode == 1, "a bulletin failed without a fault");
    fuzz::require(faultKind != 0 || hkDat.size() < config::kConfigRecordSize || bbsFiles.size() < 3,
                  "a complete BBS failed without a fault", out);
    return 0;
}
