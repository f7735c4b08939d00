// The replacement decision as a table: every row, and the facts that decide
// between rows that meet.
#include "platform/replacement_plan.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace hk::platform {
namespace {

// Holds hand-built facts against the decision functions, so no file is touched. A row starts from
// default facts, which stand for a bulletin that does not exist yet, or from regular(), and with()
// changes the few facts the row is about. The first test asks decideReplacement for a method and
// an error code. The second adds what an attempt at a temporary reported, then asks
// temporaryWanted whether such an attempt is worth making. Rows share no state, so their order
// does not matter, but a changed default in BulletinFacts changes the meaning of many rows at
// once.
struct Row {
    const char* name;
    BulletinFacts facts;
    Method method;
    // Zero in the rows that write the bulletin by some method, an errno value in the rows that
    // refuse it. Both tests compare it in each row, so a plan that writes must not carry a
    // leftover error.
    int systemError;
};

// Changes nothing but the kind. The row "regular file, one link" expects an atomic replacement
// from exactly these facts, so the remaining defaults have to describe a file with no obstacle:
// writable, one link, directory writable, owner and mode settable.
BulletinFacts regular() {
    BulletinFacts facts;
    facts.kind = NodeKind::regular;
    return facts;
}

// Takes the facts by value, so the change works on a copy and the starting facts stay as they
// were. Being a template, it accepts each lambda directly, and the result can initialise a row in
// place.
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
             // A file held open is written in place whether or not the file system keeps owners.
             // The missing owners lift the owner obstacle, as the FAT rows show, but not this one.
             f.heldOpen = true;
             f.keepsUnixOwners = false;
         }),
         Method::inPlace, 0},
        {"held open and frozen", with(regular(), [](auto& f) {
             // Two obstacles meet here. Being held open rules out the rename and leaves writing in
             // place, and that needs a writable file. With fileWritable false as well, neither way
             // is left and the answer is EACCES.
             f.heldOpen = true;
             f.fileWritable = false;
         }),
         Method::refuse, EACCES},
        {"FAT: owners neither kept nor settable", with(regular(), [](auto& f) {
             // An owner that cannot be set normally forces writing in place, because a new file
             // would lose it. Where the file system keeps no owners there is nothing to lose, so
             // the same ownerSettable = false ends in an atomic replacement.
             f.keepsUnixOwners = false;
             f.ownerSettable = false;
         }),
         Method::atomic, 0},
        {"FAT, directory not writable", with(regular(), [](auto& f) {
             // Lifting the owner obstacle does not lift the one of the directory: a temporary
             // needs a new entry there, so the file is written in place.
             f.keepsUnixOwners = false;
             f.directoryWritable = false;
         }),
         Method::inPlace, 0},
        {"frozen file", with(regular(), [](auto& f) { f.fileWritable = false; }), Method::refuse, EACCES},
        {"frozen file in a read-only directory", with(regular(), [](auto& f) {
             // The frozen file decides before the directory does. A directory that cannot be
             // written would by itself lead to writing in place, which this file does not allow.
             f.fileWritable = false;
             f.directoryWritable = false;
         }),
         Method::refuse, EACCES},
        {"device, FIFO or socket", with(BulletinFacts{}, [](auto& f) { f.kind = NodeKind::node; }), Method::throughNode, 0},
        {"node in a read-only directory", with(BulletinFacts{}, [](auto& f) {
             // Writing through a node adds no directory entry and renames nothing, so the
             // directory's permissions have no say.
             f.kind = NodeKind::node;
             f.directoryWritable = false;
         }),
         Method::throughNode, 0},
        {"directory", with(BulletinFacts{}, [](auto& f) { f.kind = NodeKind::directory; }), Method::refuse, EISDIR},
        {"other node", with(BulletinFacts{}, [](auto& f) { f.kind = NodeKind::other; }), Method::refuse, EINVAL},
        {"foreign link to a file", with(regular(), [](auto& f) { f.foreignLink = true; }), Method::refuse, EACCES},
        {"foreign link to a node", with(BulletinFacts{}, [](auto& f) {
             // The link is judged before what it points to. A node alone would give throughNode
             // and 0; reached through a foreign link it is refused with EACCES.
             f.foreignLink = true;
             f.kind = NodeKind::node;
         }),
         Method::refuse, EACCES},
        {"foreign link to nothing", with(BulletinFacts{}, [](auto& f) { f.foreignLink = true; }), Method::refuse, EACCES},
        {"read-only file system, regular file", with(regular(), [](auto& f) { f.readOnlyFileSystem = true; }), Method::refuse, EROFS},
        {"read-only file system, new bulletin", with(BulletinFacts{}, [](auto& f) { f.readOnlyFileSystem = true; }), Method::refuse, EROFS},
        {"read-only file system, a device on it", with(BulletinFacts{}, [](auto& f) {
             // A node is decided before the read-only file system is considered. Bytes sent to a
             // device do not land on the file system that holds its name, so EROFS would be the
             // wrong answer here.
             f.readOnlyFileSystem = true;
             f.kind = NodeKind::node;
         }),
         Method::throughNode, 0},
        {"immutable file", with(regular(), [](auto& f) { f.immutable = true; }), Method::refuse, EPERM},
        {"immutable file the runner may not write either", with(regular(), [](auto& f) {
             // Both facts refuse, with different codes. Immutable comes first and gives EPERM; the
             // frozen file alone would have given EACCES.
             f.immutable = true;
             f.fileWritable = false;
         }),
         Method::refuse, EPERM},
        {"append-only file", with(regular(), [](auto& f) { f.appendOnlyFile = true; }), Method::refuse, EPERM},
        {"append-only directory, regular file", with(regular(), [](auto& f) { f.appendOnlyDirectory = true; }), Method::inPlace, 0},
        {"append-only directory, new bulletin", with(BulletinFacts{}, [](auto& f) { f.appendOnlyDirectory = true; }), Method::inPlace, 0},
        {"mount point", with(regular(), [](auto& f) { f.mountPoint = true; }), Method::inPlace, 0},
        {"another owner's hard link, acting for the directory's account", with(regular(), [](auto& f) {
             // Taken alone, two links mean in place, an owner that cannot be set means in place,
             // and a file that cannot be written means EACCES. The foreign hard link outranks the
             // three and gives an atomic replacement, which puts a new file under this name and
             // leaves the other owner's data untouched.
             f.linkCount = 2;
             f.foreignHardLink = true;
             f.fileWritable = false;
             f.ownerSettable = false;
         }),
         Method::atomic, 0},
        {"another owner's hard link in a directory not writable", with(regular(), [](auto& f) {
             // The foreign hard link asks for a rename, but that needs a writable directory.
             // Without one the plan falls back to writing in place, which works here because
             // fileWritable keeps its default.
             f.linkCount = 2;
             f.foreignHardLink = true;
             f.directoryWritable = false;
         }),
         Method::inPlace, 0},
        {"another owner's hard link in an append-only directory", with(regular(), [](auto& f) {
             // An append-only directory accepts new entries but lets none be renamed over or
             // removed. A temporary could be made there but not put in place, so this row ends
             // like the one before it.
             f.linkCount = 2;
             f.foreignHardLink = true;
             f.appendOnlyDirectory = true;
         }),
         Method::inPlace, 0},
    };
    for (const Row& row : rows) {
        const Plan plan = decideReplacement(row.facts);
        // Names are compared rather than enum values so that a failed row reads in words. The
        // expectations do not stop the loop, and the row's name tells which of the rows failed.
        EXPECT_EQ(methodName(plan.method), methodName(row.method)) << row.name;
        EXPECT_EQ(plan.systemError, row.systemError) << row.name;
    }
}

// What making the temporary showed decides between an atomic replacement,
// one in place and a failure; and the temporary is made exactly where an
// atomic replacement is still possible before it exists.
TEST(ReplacementPlan, WhatTheTemporaryShowed) {
    // Two outcomes of an attempt are kept apart. temporaryRefused means that none could be made
    // here, and the bulletin is written in place instead; temporaryError is a real failure, and
    // its own errno value becomes the plan's. Both count only where an atomic replacement was
    // still possible.
    const Row rows[] = {
        {"new bulletin, no room for the temporary", with(BulletinFacts{}, [](auto& f) { f.temporaryRefused = true; }),
         Method::inPlace, 0},
        {"new bulletin, temporary failed", with(BulletinFacts{}, [](auto& f) { f.temporaryError = EIO; }),
         Method::refuse, EIO},
        {"regular file, name too long for the temporary", with(regular(), [](auto& f) { f.temporaryRefused = true; }),
         Method::inPlace, 0},
        {"regular file, temporary failed", with(regular(), [](auto& f) { f.temporaryError = EACCES; }),
         Method::refuse, EACCES},
        {"FAT file, temporary failed", with(regular(), [](auto& f) {
             // EROFS arrives here through temporaryError, with readOnlyFileSystem still unset. The
             // plan has to hand on the code it was given and not one of its own.
             f.keepsUnixOwners = false;
             f.temporaryError = EROFS;
         }),
         Method::refuse, EROFS},
        // Only a probe: in place whatever it met.
        {"owner not settable, temporary failed", with(regular(), [](auto& f) {
             f.ownerSettable = false;
             f.temporaryError = EIO;
         }),
         Method::inPlace, 0},
        {"frozen file, temporary failed", with(regular(), [](auto& f) {
             // The file was refused before the temporary came into it, so the answer stays EACCES
             // and the EIO is dropped.
             f.fileWritable = false;
             f.temporaryError = EIO;
         }),
         Method::refuse, EACCES},
        {"node, temporary failed", with(BulletinFacts{}, [](auto& f) {
             f.kind = NodeKind::node;
             f.temporaryError = EIO;
         }),
         Method::throughNode, 0},
    };
    for (const Row& row : rows) {
        const Plan plan = decideReplacement(row.facts);
        EXPECT_EQ(methodName(plan.method), methodName(row.method)) << row.name;
        EXPECT_EQ(plan.systemError, row.systemError) << row.name;
    }

    struct Wanted {
        const char* name;
        BulletinFacts facts;
        bool wanted;
    };
    // The question is put before a temporary exists. With an owner or mode that cannot be set the
    // answer is still true, although decideReplacement gives in place for the same facts: the
    // attempt may yet show that no owners are kept. Two links, a frozen file or a node settle the
    // method beforehand, so a temporary would be wasted.
    const Wanted cases[] = {
        {"new bulletin", BulletinFacts{}, true},
        {"regular file", regular(), true},
        {"owner not settable: the file system may keep none", with(regular(), [](auto& f) { f.ownerSettable = false; }),
         true},
        {"mode not settable", with(regular(), [](auto& f) { f.modeSettable = false; }), true},
        {"two links", with(regular(), [](auto& f) { f.linkCount = 2; }), false},
        {"directory not writable", with(regular(), [](auto& f) { f.directoryWritable = false; }), false},
        {"new bulletin, directory not writable", with(BulletinFacts{}, [](auto& f) { f.directoryWritable = false; }),
         false},
        {"frozen file", with(regular(), [](auto& f) { f.fileWritable = false; }), false},
        {"foreign link", with(regular(), [](auto& f) { f.foreignLink = true; }), false},
        {"node", with(BulletinFacts{}, [](auto& f) { f.kind = NodeKind::node; }), false},
        {"directory", with(BulletinFacts{}, [](auto& f) { f.kind = NodeKind::directory; }), false},
    };
    for (const Wanted& c : cases) EXPECT_EQ(temporaryWanted(c.facts), c.wanted) << c.name;
}

}  // namespace
}  // namespace hk::platform
