// The replacement decision as a table: every row, and the facts that decide
// between rows that meet.
#include "platform/replacement_plan.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace hk::platform {
namespace {

struct Row {
    const char* name;
    BulletinFacts facts;
    Method method;
    int systemError;
};

BulletinFacts regular() {
    BulletinFacts facts;
    facts.kind = NodeKind::regular;
    return facts;
}

template <typename Change>
BulletinFacts with(BulletinFacts facts, Change change) {
    change(facts);
    return facts;
}

TEST(ReplacementPlan, EveryRowOfTheTable) {
    const Row rows[] = {
        {"new bulletin", BulletinFacts{}, Method::atomic, 0},
        {"new bulletin, directory not writable", with(BulletinFacts{}, [](auto& f) { f.directoryWritable = false; }),
         Method::inPlace, 0},
        {"regular file, one link", regular(), Method::atomic, 0},
        {"regular file, owner not settable", with(regular(), [](auto& f) { f.ownerSettable = false; }),
         Method::inPlace, 0},
        {"regular file, mode or ACL not settable", with(regular(), [](auto& f) { f.modeSettable = false; }),
         Method::inPlace, 0},
        {"regular file, directory not writable", with(regular(), [](auto& f) { f.directoryWritable = false; }),
         Method::inPlace, 0},
        {"regular file, two links", with(regular(), [](auto& f) { f.linkCount = 2; }), Method::inPlace, 0},
        {"regular file held open without delete sharing", with(regular(), [](auto& f) { f.heldOpen = true; }),
         Method::inPlace, 0},
        {"held open on a file system without Unix owners", with(regular(), [](auto& f) {
             f.heldOpen = true;
             f.keepsUnixOwners = false;
         }),
         Method::inPlace, 0},
        {"held open and frozen", with(regular(), [](auto& f) {
             f.heldOpen = true;
             f.fileWritable = false;
         }),
         Method::refuse, EACCES},
        {"FAT: owners neither kept nor settable", with(regular(), [](auto& f) {
             f.keepsUnixOwners = false;
             f.ownerSettable = false;
         }),
         Method::atomic, 0},
        {"FAT, directory not writable", with(regular(), [](auto& f) {
             f.keepsUnixOwners = false;
             f.directoryWritable = false;
         }),
         Method::inPlace, 0},
        {"frozen file", with(regular(), [](auto& f) { f.fileWritable = false; }), Method::refuse, EACCES},
        {"frozen file in a read-only directory", with(regular(), [](auto& f) {
             f.fileWritable = false;
             f.directoryWritable = false;
         }),
         Method::refuse, EACCES},
        {"device, FIFO or socket", with(BulletinFacts{}, [](auto& f) { f.kind = NodeKind::node; }), Method::throughNode, 0},
        {"node in a read-only directory", with(BulletinFacts{}, [](auto& f) {
             f.kind = NodeKind::node;
             f.directoryWritable = false;
         }),
         Method::throughNode, 0},
        {"directory", with(BulletinFacts{}, [](auto& f) { f.kind = NodeKind::directory; }), Method::refuse, EISDIR},
        {"other node", with(BulletinFacts{}, [](auto& f) { f.kind = NodeKind::other; }), Method::refuse, EINVAL},
        {"foreign link to a file", with(regular(), [](auto& f) { f.foreignLink = true; }), Method::refuse, EACCES},
        {"foreign link to a node", with(BulletinFacts{}, [](auto& f) {
             f.foreignLink = true;
             f.kind = NodeKind::node;
         }),
         Method::refuse, EACCES},
        {"foreign link to nothing", with(BulletinFacts{}, [](auto& f) { f.foreignLink = true; }), Method::refuse, EACCES},
    };
    for (const Row& row : rows) {
        const Plan plan = decideReplacement(row.facts);
        EXPECT_EQ(methodName(plan.method), methodName(row.method)) << row.name;
        EXPECT_EQ(plan.systemError, row.systemError) << row.name;
    }
}

}  // namespace
}  // namespace hk::platform
