// The picture library is the host's, opened by name when a picture is
// drawn: one that cannot be opened, or that lacks a function the pictures
// use, fails with the library's name and what the host said; the host's
// own still draws after such a failure.
#include "view/picture.h"

#include <gtest/gtest.h>

#include <string>

#include "fake/fake_platform.h"

namespace hk::view {
namespace {

constexpr const char* kPngSignature = "\x89PNG\r\n\x1a\n";

TEST(Picture, ALibraryThatCannotBeHadFailsWithTheHostsReason) {
    if (!HK_VIEW_PICTURES) GTEST_SKIP() << "built without libansilove";
    struct Case {
        const char* library;
        std::string message;
    };
    const Case cases[] = {
        {"libhk-absent-ansilove.so.1",
         "hkview: cannot draw the picture: libhk-absent-ansilove.so.1: cannot open shared object file: No such file "
         "or directory\n"},
        // A real library, but not the picture library: its first function is missing.
        {"libm.so.6", "hkview: cannot draw the picture: libm.so.6: undefined symbol: ansilove_ansi\n"},
    };
    platform::FakeEnvironment environment;
    for (const Case& c : cases) {
        const auto drawn = drawPicture("\x1b[0;31mA\r\n", c.library);
        ASSERT_FALSE(drawn) << c.library;
        EXPECT_EQ(drawn.error().reason, ViewReason::pictureDraw);
        EXPECT_EQ(failureMessage(drawn.error(), environment), c.message);
        EXPECT_EQ(failureText(drawn.error().reason).exitCode, 1);
    }
    // The host's library, then another name failing, then the host's again.
    for (const char* library : {kPictureLibrary, "libhk-absent-ansilove.so.1", kPictureLibrary}) {
        const auto drawn = drawPicture("\x1b[0;31mA\r\n", library);
        if (std::string(library) != kPictureLibrary) {
            EXPECT_FALSE(drawn);
            continue;
        }
        ASSERT_TRUE(drawn) << drawn.error().subject;
        EXPECT_EQ(drawn.value().substr(0, 8), kPngSignature);
    }
}

}  // namespace
}  // namespace hk::view
