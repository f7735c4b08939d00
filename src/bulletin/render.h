// Writing template elements to the three renditions side by side.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "bulletin/template.h"
#include "config/configuration.h"
#include "ranking/category.h"
#include "userbase/user_base.h"

namespace hk::bulletin {

// The bytes of one bulletin in each rendition, indexed by Rendition.
using RenditionTexts = std::array<std::string, kRenditions.size()>;

// One row as the ranking and the fetched records give it.
struct RowValues {
    int rank = 1;
    std::uint32_t value = 0;
    userbase::IndexNumber indexNumber = 0;
    std::string userName;
    std::uint32_t calls = 0;
};

struct BulletinFields {
    const config::Configuration& configuration;
    const ranking::Category& category;
    RowValues row{};
};

// Appends the elements to all three texts. Text and fields are written in
// text mode (LF becomes CR LF) and alike in all three, a user's name as
// callerSafeName gives it; glyphs and marks go through each rendition's
// encoding. `atProgressPoint` is called where the
// template says the pass prints its progress text.
void renderElements(std::span<const Element> elements, const BulletinFields& fields,
                    RenditionTexts& texts, const std::function<void()>& atProgressPoint = {});

// A whole bulletin from its rows (hkranker's have ten, ranks 1 to 10).
RenditionTexts renderBulletin(const config::Configuration& configuration,
                              const ranking::Category& category,
                              std::span<const RowValues> rows,
                              const std::function<void()>& atProgressPoint = {});

// printf-style padding: "%*s" and "%-*s". A longer text is kept whole.
std::string padLeft(std::string_view text, std::size_t width);
std::string padRight(std::string_view text, std::size_t width);

}  // namespace hk::bulletin
