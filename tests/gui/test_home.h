#pragma once

// The window tests' home: HOME, the XDG folders and TAVREL_TEST_HOME point at a folder of the
// run's own in the temporary folder ($TMPDIR, else /tmp), so no test touches the real home.
//
// The engine's page and network processes end a moment after the test process that started
// them, and write their caches into that home as they end. Removed at the test process's own
// exit, the folder came back. So the tests run in a child process, and this process, a
// subreaper, first waits until every process they started has ended (orphans come to it), and
// only then removes the folder.

#include <functional>

namespace tavrel::guitest {

// Runs `tests` in a child process (this executable started again with `argv`, as main() got
// it) inside such a home and returns its exit status; a signal that
// ended it ends this process too. A process the tests started that is still running 30 s after
// they ended is named on stderr and ended, and the run fails. With TAVREL_TEST_DEADLINE=N the
// tests that have not ended after N seconds are ended the same way (SIGTERM, then SIGKILL),
// before CTest's time-out would kill this process too and leave the home behind. With
// TAVREL_TEST_HOME already set, `tests` runs here, in that home, which stays.
int RunInOwnHome(char** argv, const std::function<int()>& tests);

}  // namespace tavrel::guitest
