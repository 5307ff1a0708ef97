#pragma once
// Waiting on the event loop, for tests that need nothing else of the shared pieces.
#include <functional>

namespace testsupport {

// Processes events until pred() holds or the time-out passes; returns pred().
bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 10000);
// Processes events for the given time.
void pump(int ms);

} // namespace testsupport
