// Golden runs: whole runs over checked-in BBS files, compared byte for byte
// with checked-in bulletins and standard output. The expected files come from
// tests/golden/make_golden.py, an independent reference model of the
// bulletins, and were checked by hand; see the notes at its top for what each
// case covers and what was verified.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "fake/fake_platform.h"
#include "run/run.h"
#include "support/lines.h"

namespace {

// Runs the ranker once per case on an in-memory platform and checks all it leaves behind. Each
// case is a directory holding the input files, the arguments and the paths at which the inputs are
// placed. The test loads these into the fake, runs, then compares standard output and each
// bulletin, and last the complete list of files. The helpers turn a mismatch into a readable
// excerpt around the first differing byte.
const std::string goldenDir = std::string(HK_SOURCE_DIR) + "/tests/golden/";

// Seven codes times three extensions give the 21 bulletins of a run, such as TOPPOST.ASC.
const char* const categoryCodes[] = {"POST", "CALL", "TIME", "DLF", "DLK", "ULF", "ULK"};
const char* const renditionExtensions[] = {"ASC", "ANS", "AVT"};

// A missing file is recorded as a non-fatal failure and read as empty, so the caller goes on until
// it checks for failures itself.
std::string readGoldenFile(const std::string& caseName, const std::string& name) {
    const std::string path = goldenDir + caseName + "/" + name;
    // Binary mode keeps CR LF pairs as they are on hosts that translate line ends.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "missing golden file " << path
                      << " (regenerate with python3 tests/golden/make_golden.py)";
        return {};
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Bytes shown as text where printable, \r \n \e or \xNN otherwise.
std::string escaped(const std::string& bytes, std::size_t from, std::size_t count) {
    std::ostringstream out;
    // Clipped to the string's end, as the excerpt asked for may run past the shorter of two
    // outputs.
    const std::size_t to = std::min(bytes.size(), from + count);
    for (std::size_t i = from; i < to; ++i) {
        // Unsigned, so that a byte such as 0xE9 gives the digits at 14 and 9, "\xE9", and not a
        // negative index.
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '\r') out << "\\r";
        else if (c == '\n') out << "\\n";
        else if (c == 0x1B) out << "\\e";
        else if (c == '\\') out << "\\\\";
        else if (c >= 32 && c < 127) out << static_cast<char>(c);
        else {
            static const char hex[] = "0123456789ABCDEF";
            out << "\\x" << hex[c >> 4] << hex[c & 15];
        }
    }
    return out.str();
}

::testing::AssertionResult sameBytes(const std::string& what, const std::string& expected,
                                     const std::string& actual) {
    if (expected == actual) return ::testing::AssertionSuccess();
    // When one string is a prefix of the other, this stops at the shorter one's length.
    std::size_t at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
    const std::size_t line = 1 + static_cast<std::size_t>(
                                     std::count(expected.begin(), expected.begin() + at, '\n'));
    const std::size_t lineStart = expected.rfind('\n', at == 0 ? 0 : at - 1);
    const std::size_t from = (lineStart == std::string::npos || at == 0) ? 0 : lineStart + 1;
    return ::testing::AssertionFailure()
           << what << ": " << actual.size() << " bytes, expected " << expected.size()
           << "; first difference at offset " << at << " (line " << line << ")\n"
           << "  expected: \"" << escaped(expected, from, at - from + 40) << "\"\n"
           << "  actual:   \"" << escaped(actual, from, at - from + 40) << "\"";
}

class GoldenRun : public ::testing::TestWithParam<const char*> {};

TEST_P(GoldenRun, WritesTheExpectedBulletinsAndOutput) {
    const std::string caseName = GetParam();
    // placement: HK value ("-" for unset), HK.DAT path, USER.DAT path,
    // USERIDX.DAT path, bulletin directory prefix.
    const std::vector<std::string> placement = hk::test::splitLines(readGoldenFile(caseName, "placement"), "\n");
    // Fatal, because the five entries are indexed below.
    ASSERT_EQ(placement.size(), 5u) << "tests/golden/" << caseName << "/placement";
    const std::vector<std::string> arguments = hk::test::splitLines(readGoldenFile(caseName, "args"), "\n");

    hk::platform::FakePlatform fake;
    // With "-" the variable is absent altogether, not set to an empty value.
    if (placement[0] != "-") fake.environment.variables["HK"] = placement[0];
    const std::vector<std::string> inputs = {placement[1], placement[2], placement[3]};
    fake.files.setFile(inputs[0], readGoldenFile(caseName, "HK.DAT"));
    fake.files.setFile(inputs[1], readGoldenFile(caseName, "USER.DAT"));
    fake.files.setFile(inputs[2], readGoldenFile(caseName, "USERIDX.DAT"));
    ASSERT_FALSE(::testing::Test::HasFailure());

    hk::shell::Host platform = fake.platform();
    EXPECT_EQ(hk::run::runRanker(platform, arguments), 0);
    EXPECT_TRUE(sameBytes("standard output", readGoldenFile(caseName, "expected/stdout"),
                          fake.out.bytes));

    std::vector<std::string> expectedPaths = inputs;
    for (const char* code : categoryCodes) {
        for (const char* extension : renditionExtensions) {
            const std::string name = std::string("TOP") + code + "." + extension;
            // The prefix is joined as it stands, so it must bring its own trailing separator.
            const std::string path = placement[4] + name;
            // Added before the existence check, so an unwritten bulletin also shows up in the
            // final list comparison.
            expectedPaths.push_back(path);
            const auto written = fake.files.contents(path);
            if (!written) {
                ADD_FAILURE() << path << " was not written";
                continue;
            }
            EXPECT_TRUE(sameBytes(path, readGoldenFile(caseName, "expected/" + name), *written));
        }
    }

    // Nothing else was created (no temporary file left behind, nothing
    // written beside the bulletins) and the inputs are unchanged.
    std::vector<std::string> present = fake.files.paths();
    // Both lists are sorted so that only their contents count, not the order of creation.
    std::sort(present.begin(), present.end());
    std::sort(expectedPaths.begin(), expectedPaths.end());
    EXPECT_EQ(present, expectedPaths);
    // An input that was deleted has no contents and so compares unequal too.
    EXPECT_EQ(fake.files.contents(inputs[0]), readGoldenFile(caseName, "HK.DAT"));
    EXPECT_EQ(fake.files.contents(inputs[1]), readGoldenFile(caseName, "USER.DAT"));
    EXPECT_EQ(fake.files.contents(inputs[2]), readGoldenFile(caseName, "USERIDX.DAT"));
}

// Each value is both the case's directory and the test's name suffix, so a new case name may hold
// only characters GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Golden, GoldenRun, ::testing::Values("club", "edge", "bare", "hostile"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

}  // namespace
