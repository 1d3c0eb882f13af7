// The fixture of the end-to-end tests that run root's programs against a
// stranger: the unprivileged user (nobody), who shares the test's fresh
// directory with root. The directory is everyone's to enter and read, so
// that the stranger reaches the names that are its own; whatever the test
// makes there is root's until it is given to the stranger. Root only: the
// stranger is another user; run by an ordinary user, the tests skip.
//
//   class StrangerLinks : public SharedWithStranger {
//       void SetUp() override {
//           SharedWithStranger::SetUp();
//           if (IsSkipped() || HasFatalFailure()) return;
//           ... root's names ...
//       }
//   };
//   ASSERT_EQ(mkdir(at("s").c_str(), 0755), 0);
//   ASSERT_TRUE(giveToStranger(at("s")));
#pragma once
#include <string>

#include "tests/support/fresh_directory.h"

class SharedWithStranger : public InFreshDirectory {
protected:
    void SetUp() override;
    // A name in the fresh directory.
    std::string at(const std::string& name) const { return directory + "/" + name; }
};

// The stranger's from now on: a directory with everything in it, or any
// other name itself (a link, not what it leads to). False when a name could
// not be given.
bool giveToStranger(const std::string& path);
