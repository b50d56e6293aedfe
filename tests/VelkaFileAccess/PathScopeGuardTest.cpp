/*
 * Builds a small tree of files, folders and links on the real file system and checks that paths
 * stay confined to a root. The tests go from the textual side to the descriptor side: a guard
 * resolves an address, the address is checked again at the time of use, it is turned into a path
 * relative to the root, and that path is opened without following links. The guard follows links
 * and judges where they lead, while the open calls refuse them, so the same in-link is accepted by
 * one half and rejected by the other. The last test pins the wording of the errors.
 */
#include "VelkaFileAccess/PathScopeGuard.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "VelkaFileAccess/NoFollowOpen.h"
#include "VelkaFileAccess/ScopedRootAnchor.h"
#include "VelkaFileAccess/ScopeFixture.h"

namespace velka::test {
namespace {

using Kind = PathScopeGuard::Violation::Kind;

class PathScopeGuardTest : public ScopeFixture {
 protected:
  // A sibling of the root inside the same temporary folder. It starts from the canonical path, as
  // the root does, so that it can be compared directly with what the guard returns.
  std::string outside = std::filesystem::canonical(temp.path()).string() + "/outside";

  // The base SetUp has to run first, because it creates the root that everything else is placed
  // in. Afterwards in-link leads to x inside the root and out-link leads to the sibling folder.
  void SetUp() override {
    ScopeFixture::SetUp();
    std::filesystem::create_directories(at("x"));
    std::filesystem::create_directories(outside);
    write(at("file.txt"), "f");
    write(at("x/f"), "xf");
    link(at("x"), at("in-link"));
    link(outside, at("out-link"));
    // A sibling whose name starts with the root's name.
    std::filesystem::create_directories(root + "c");
  }

  // Gives the kind of refusal, or nullopt when the path resolves. Only a Violation is caught, so
  // another exception still fails the test.
  std::optional<Kind> violation(const PathScopeGuard& guard, const std::string& path) {
    try {
      guard.resolve(path);
      return std::nullopt;
    } catch (const PathScopeGuard::Violation& v) {
      return v.kind();
    }
  }
};

TEST_F(PathScopeGuardTest, RootsThatCannotBeUsedLeaveTheGuardWithoutRoot) {
  link(at("nowhere"), at("dangling"));
  for (std::optional<std::string> candidate :
       {std::optional<std::string>(), std::optional<std::string>("relative/dir"),
        std::optional<std::string>(at("missing")), std::optional<std::string>(at("file.txt")),
        std::optional<std::string>(at("dangling"))}) {
    // Constructing a guard on an unusable root does not throw. The failure shows later: resolve()
    // reports rootUnavailable and contains() answers false, even for x, which exists.
    PathScopeGuard guard(candidate);
    EXPECT_FALSE(guard.canonicalRoot()) << candidate.value_or("<none>");
    EXPECT_EQ(violation(guard, at("x")), Kind::rootUnavailable);
    EXPECT_FALSE(guard.contains(at("x")));
  }
  // A root reached through a link is stored as where the link leads.
  EXPECT_EQ(PathScopeGuard(at("in-link")).canonicalRoot(), at("x"));
}

TEST_F(PathScopeGuardTest, ResolvesInsideTheRootAndRefusesEverythingElse) {
  PathScopeGuard guard(root);
  struct Case {
    std::string input;
    std::optional<std::string> resolved;  // nullopt: outsideRoot
  };
  // Paths are judged by what is on disk. "./x/../y" gives y because x is a real folder, but
  // "missing/../x" is refused although plain text folding would give x. Missing names at the end
  // are accepted, which lets a new file be addressed. A file used as a folder is refused, even
  // with just a trailing slash. root + "c" shares the root's characters but not a whole component,
  // so comparing prefixes without the separator would wrongly let it in.
  const std::vector<Case> cases = {
      {root, root},
      {root + "/", root},
      {at("./x/../y"), at("y")},
      {at("new.txt"), at("new.txt")},
      {at("x/missing/deeper"), at("x/missing/deeper")},
      {at("missing/../x"), std::nullopt},
      {at("file.txt/x"), std::nullopt},
      {at("file.txt/"), std::nullopt},
      {at("in-link/f"), at("x/f")},
      {at("out-link"), std::nullopt},
      {at("out-link/new.txt"), std::nullopt},
      {root + "c", std::nullopt},
      {root + "c/new.txt", std::nullopt},
      {at(".."), std::nullopt},
      {"relative/path", std::nullopt},
  };
  for (const auto& c : cases) {
    if (c.resolved) {
      EXPECT_EQ(guard.resolve(c.input), *c.resolved) << c.input;
      EXPECT_TRUE(guard.contains(c.input)) << c.input;
    } else {
      EXPECT_EQ(violation(guard, c.input), Kind::outsideRoot) << c.input;
      EXPECT_FALSE(guard.contains(c.input)) << c.input;
    }
  }
}

TEST_F(PathScopeGuardTest, SlashRootAcceptsEveryCanonicalPath) {
  PathScopeGuard guard(std::string("/"));
  EXPECT_EQ(guard.resolve(at("in-link/f")), at("x/f"));
  EXPECT_EQ(guard.resolve(outside), outside);
  EXPECT_EQ(guard.resolve("/"), "/");
  // Even with "/" as the root, a path that runs through a regular file is refused, and the kind is
  // still outsideRoot.
  EXPECT_EQ(violation(guard, at("file.txt/x")), Kind::outsideRoot);
}

TEST_F(PathScopeGuardTest, ExactResolutionRefusesALocationThatNoLongerResolvesToItself) {
  PathScopeGuard guard(root);
  EXPECT_TRUE(guard.contains(at("in-link/f")));
  // contains() accepts the link because it leads inside the root. exactCurrentResolution() is
  // stricter: the address must already be its own resolution, and in-link/f resolves to x/f.
  auto error = captureError([&] { guard.exactCurrentResolution(at("in-link/f")); });
  EXPECT_EQ(error.kind(), ScopedFileAccessError::Kind::resolvedAddressChanged);
  EXPECT_EQ(error.errorDescription(), "execution-time resolved address changed from " +
                                          at("in-link/f") + " to " + at("x/f"));

  // A folder swapped for a link after resolution is caught the same way.
  std::string resolved = guard.resolve(at("x/f"));
  EXPECT_EQ(guard.exactCurrentResolution(resolved), resolved);
  // The same file is still reached, but x/f now resolves to x-moved/f. The changed address alone
  // is enough for a refusal.
  std::filesystem::rename(at("x"), at("x-moved"));
  link(at("x-moved"), at("x"));
  EXPECT_EQ(captureError([&] { guard.exactCurrentResolution(resolved); }).kind(),
            ScopedFileAccessError::Kind::resolvedAddressChanged);
}

TEST_F(PathScopeGuardTest, RelativePathsAndLeafNames) {
  EXPECT_EQ(PathScopeGuard::descriptorRelativePath(root, root), "");
  EXPECT_EQ(PathScopeGuard::descriptorRelativePath(at("a/b"), root), "a/b");
  EXPECT_EQ(PathScopeGuard::descriptorRelativePath("/a/b", "/"), "a/b");
  // The relative path is cut from an address that must already be normal: empty, "." and ".."
  // components are refused instead of being cleaned up, as is anything not below the root.
  for (const std::string& bad : {root + "c/a", at("a//b"), at("a/./b"), at("a/../b"), std::string("/etc")}) {
    EXPECT_EQ(captureError([&] { PathScopeGuard::descriptorRelativePath(bad, root); }),
              ScopedFileAccessError::invalidCapabilityAddress(bad));
  }
  // Only "." and ".." are special names, so three dots are an ordinary leaf.
  for (std::string_view leaf : {"a", ".tamrin", "Trip.tamrin", "..."}) {
    EXPECT_TRUE(PathScopeGuard::validLeaf(leaf)) << leaf;
  }
  // The explicit length 3 keeps the NUL byte inside the view. Without it the view would end at the
  // NUL and hold just "a", which is a valid leaf.
  for (std::string_view leaf : {std::string_view(""), std::string_view("/"), std::string_view("."),
                                std::string_view(".."), std::string_view("a/b"),
                                std::string_view("a\0b", 3)}) {
    EXPECT_FALSE(PathScopeGuard::validLeaf(leaf)) << leaf;
  }
}

TEST_F(PathScopeGuardTest, NoFollowOpenRefusesLinksInEveryComponentInBothResolutions) {
  int rootFD = ::open(root.c_str(), kDirectoryOpenFlags);
  ASSERT_GE(rootFD, 0);
  link(at("x/f"), at("file-link"));
  // Both ways of resolving must give the same answers, so every check in the loop runs once for
  // each mode.
  for (auto mode : {NoFollowResolution::automatic, NoFollowResolution::componentWalk}) {
    int fd = openNoFollow(rootFD, "x/f", kFileOpenFlags, mode);
    EXPECT_GE(fd, 0);
    ::close(fd);
    fd = openNoFollow(AT_FDCWD, at("x/f"), kFileOpenFlags, mode);
    EXPECT_GE(fd, 0);
    ::close(fd);
    for (const std::string& refused : {std::string("in-link/f"), std::string("file-link"),
                                       std::string("out-link"), std::string("../outside")}) {
      // errno is cleared first so that a value left by an earlier call cannot satisfy the check
      // below. Its exact value is left open here, because these paths may fail for different
      // reasons.
      errno = 0;
      EXPECT_EQ(openNoFollow(rootFD, refused, kDirectoryOpenFlags, mode), -1) << refused;
      EXPECT_NE(errno, 0);
    }
    // An absolute path gets the same treatment as a relative one: the link is in a middle
    // component, where O_NOFOLLOW alone would not stop it.
    EXPECT_EQ(openNoFollow(AT_FDCWD, at("in-link/f"), kFileOpenFlags, mode), -1);
    EXPECT_EQ(errno, ELOOP);
  }
  ::close(rootFD);
}

TEST_F(PathScopeGuardTest, RootAnchorDuplicatesItsDescriptorAndRefusesALinkedRoot) {
  ScopedRootAnchor anchor(root);
  // An empty relative path stands for the root itself. The caller gets a descriptor of its own,
  // and closing it must leave the anchor usable, which the calls after the close confirm.
  int duplicate = anchor.openRelative("", kDirectoryOpenFlags, "open");
  ASSERT_GE(duplicate, 0);
  ::close(duplicate);
  anchor.verifyRetainedIdentity();
  int inner = anchor.openRelative("x/f", kFileOpenFlags, "open");
  EXPECT_GE(inner, 0);
  ::close(inner);
  // The operation text passed by the caller comes back in the error, so a failure names the step
  // that was being attempted.
  EXPECT_EQ(captureError([&] { anchor.openRelative("in-link/f", kFileOpenFlags, "openat thing"); }),
            ScopedFileAccessError::systemCall("openat thing", ELOOP));
  // in-link leads to a real folder, yet the anchor reports notDirectory, because it looks at the
  // link itself and not at its target.
  EXPECT_EQ(captureError([&] { ScopedRootAnchor linked(at("in-link")); }),
            ScopedFileAccessError::notDirectory(at("in-link")));
}

TEST(ScopedFileAccessErrorTest, TextsCarryTheCallTheCodeAndWhatWasKept) {
  // The expected text is built with strerror, since the wording for a code belongs to the C
  // library and may differ between systems.
  EXPECT_EQ(ScopedFileAccessError::systemCall("lstat read file", 2).errorDescription(),
            std::string("lstat read file failed: ") + std::strerror(2) + " (2)");
  EXPECT_EQ(ScopedFileAccessError::cleanupFailed("/s", "unlinkat staging directory", 16, std::nullopt)
                .errorDescription(),
            std::string("unlinkat staging directory cleanup failed for /s: ") + std::strerror(16) +
                " (16); artifact retained");
  EXPECT_EQ(ScopedFileAccessError::cleanupRefused("/s", std::string("publication succeeded"))
                .errorDescription(),
            "publication succeeded; cleanup retained an unverified staging artifact: /s");
  EXPECT_EQ(ScopedFileAccessError::capabilityReleased().errorDescription(),
            "scoped capability has already been released");
}

}  // namespace
}  // namespace velka::test
