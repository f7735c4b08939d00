// PNG pictures with libansilove, opened when the first picture is drawn
// (platform/library.h); its header gives every function its type.
#include <ansilove.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/library.h"
#include "view/picture.h"
#include "view/screen.h"

namespace hk::view {

namespace {

// Every function the pictures call, by its name in the library and here.
#define HK_PICTURE_FUNCTIONS(F) \
    F(ansilove_ansi)            \
    F(ansilove_clean)           \
    F(ansilove_error)           \
    F(ansilove_init)

// The functions as the library gave them, each of its header's type (a
// changed signature is a compile error here).
struct Renderer {
#define HK_PICTURE_SLOT(name) decltype(&::name) name = nullptr;
    HK_PICTURE_FUNCTIONS(HK_PICTURE_SLOT)
#undef HK_PICTURE_SLOT
};

// The functions of the library last opened, for the rest of the process.
struct Loaded {
    std::string library;
    Renderer renderer;
};
std::optional<Loaded>& loaded() {
    static std::optional<Loaded> renderer;
    return renderer;
}

ViewError libraryFailure(const platform::LibraryError& error) {
    return ViewError{ViewReason::pictureDraw, error.library + ": " + platform::reasonWithFunction(error), {}};
}

// The library's functions, opened and found the first time `library` is
// asked for.
ViewResult<const Renderer*> rendererOf(const char* library) {
    if (loaded() && loaded()->library == library) return &loaded()->renderer;
    const auto opened = platform::openSharedLibrary(library);
    if (!opened) return libraryFailure(opened.error());
    Renderer renderer;
#define HK_PICTURE_RESOLVE(name)                                                  \
    {                                                                             \
        const auto found = opened.value().function(#name);                        \
        if (!found) return libraryFailure(found.error());                         \
        renderer.name = reinterpret_cast<decltype(renderer.name)>(found.value()); \
    }
    HK_PICTURE_FUNCTIONS(HK_PICTURE_RESOLVE)
#undef HK_PICTURE_RESOLVE
    loaded() = Loaded{library, renderer};
    return &loaded()->renderer;
}

// MAP_FAILED, which POSIX defines as (void *) -1: the value ansilove_clean
// takes for "no mapping of mine to undo".
std::uint8_t* noMapping() { return reinterpret_cast<std::uint8_t*>(static_cast<std::intptr_t>(-1)); }

}  // namespace

bool picturesAvailable() { return true; }

ViewResult<std::string> drawPicture(std::string_view ansiStream, const char* library) {
    const auto found = rendererOf(library);
    if (!found) return found.error();
    const Renderer& lib = *found.value();
    ansilove_ctx context{};
    ansilove_options options{};
    if (lib.ansilove_init(&context, &options) != 0) {
        return ViewError{ViewReason::pictureDraw, "cannot start the picture renderer", {}};
    }

    // The library reads the input from context.buffer. It is ours, not a
    // mapping of the library's, so it is detached before ansilove_clean,
    // which unmaps any buffer other than MAP_FAILED (noMapping).
    std::vector<std::uint8_t> input(ansiStream.begin(), ansiStream.end());
    context.buffer = input.data();
    context.length = input.size();
    context.maplen = input.size();
    options.columns = kColumns;
    options.font = ANSILOVE_FONT_CP437;
    options.bits = 8;

    // The library draws into its own memory buffer (context.png); the file is
    // written by the caller, every write checked.
    ViewResult<std::string> result = std::string();
    if (lib.ansilove_ansi(&context, &options) != 0) {
        result = ViewError{ViewReason::pictureDraw, lib.ansilove_error(&context), {}};
    } else if (context.png.buffer == nullptr || context.png.length <= 0) {
        result = ViewError{ViewReason::pictureDraw, "the renderer gave no picture", {}};
    } else {
        result = std::string(reinterpret_cast<const char*>(context.png.buffer),
                             static_cast<std::size_t>(context.png.length));
    }
    context.buffer = noMapping();
    context.maplen = 0;
    lib.ansilove_clean(&context);
    return result;
}

}  // namespace hk::view
