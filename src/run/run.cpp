#include "run/run.h"

#include <cstdint>
#include <variant>

#include "bulletin/bulletins.h"
#include "config/configuration.h"
#include "ranking/scan.h"
#include "run/failure.h"
#include "run/version.h"

namespace hk::run {

void showBanner(platform::DirectConsole& console) {
    console.setAttribute(0x0E);
    console.write(std::string("HKRanker v") + kVersionText + " ");
    console.setAttribute(0x0C);
    console.write(std::string("\xfa ") + kBuildDateText + " \xfa");
    console.setAttribute(0x0F);
    console.write(" Hollyhock Top Ten User Compiler\r\n");
    console.setAttribute(0x09);
    console.write(std::string(kCopyrightText) + "\r\nFor use with the Hollyhock BBS System.\r\n\n");
    console.finish();
}

namespace {

bool isWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

userbase::IndexNumber readNumber(const std::string& argument) {
    std::size_t i = 0;
    while (i < argument.size() && isWhiteSpace(argument[i])) ++i;
    bool negative = false;
    if (i < argument.size() && (argument[i] == '+' || argument[i] == '-')) {
        negative = argument[i] == '-';
        ++i;
    }
    std::uint32_t value = 0;  // unsigned arithmetic keeps the low 32 bits
    for (; i < argument.size() && argument[i] >= '0' && argument[i] <= '9'; ++i) {
        value = value * 10u + static_cast<std::uint32_t>(argument[i] - '0');
    }
    if (negative) value = 0u - value;
    return static_cast<userbase::IndexNumber>(value);
}

}  // namespace

ranking::ExclusionList readExclusionList(const std::vector<std::string>& arguments) {
    std::vector<userbase::IndexNumber> numbers;
    numbers.reserve(arguments.size());
    for (const std::string& argument : arguments) numbers.push_back(readNumber(argument));
    return ranking::ExclusionList(std::move(numbers));
}

int runRanker(platform::Platform& platform, const std::vector<std::string>& arguments) {
    const auto fail = [&](const Failure& failure) {
        platform.out.write(failure.message);
        platform.out.flush();
        return failure.exitCode;
    };

    showBanner(platform.console);
    ranking::RankTables tables;
    ranking::clearRankTables(tables);

    auto loaded = config::loadConfiguration(platform.files, platform.environment);
    if (const auto* failure = std::get_if<Failure>(&loaded)) return fail(*failure);
    const auto& configuration = std::get<config::Configuration>(loaded);

    const ranking::ExclusionList exclusions = readExclusionList(arguments);

    if (auto failure = ranking::scanUsers(platform.files, platform.out, configuration.userDataDir,
                                          exclusions, tables)) {
        return fail(*failure);
    }
    if (auto failure = bulletin::writeBulletins(platform.files, platform.out, configuration, tables)) {
        return fail(*failure);
    }
    platform.out.flush();
    return kExitSuccess;
}

}  // namespace hk::run
