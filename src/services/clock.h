#pragma once
// The start-up clock: seconds since the process started, from one steady origin. The log's and
// the trace's `t` and the engine's real time all read it, so their times line up.
namespace hotshell::clock {

double SecondsSinceStartup();  // monotonic; never affected by the engine's virtual clock

// Sleeps until SecondsSinceStartup() reaches `seconds`, to well under a millisecond: an
// absolute-time sleep on the same clock, so the time spent setting it up is not added.
void SleepUntil(double seconds);

}  // namespace hotshell::clock
