// Tests of what a permission forbids, for any user who runs them.
//
// Root is not stopped by most permissions, so as root such a test runs itself
// again in a child process that has dropped to the unprivileged user
// "nobody", and takes the child's result as its own:
//
//   TEST_F(Suite, Name) {
//       if (testsupport::ranUnprivileged()) {
//           return;
//       }
//       ...the test, which then never runs as root...
//   }
#pragma once

namespace testsupport {

// As root: runs the current test in a child as "nobody", adds a failure when
// it failed there, and gives true. Otherwise (an ordinary user, or that
// child) gives false: the test runs here.
bool ranUnprivileged();

}  // namespace testsupport
