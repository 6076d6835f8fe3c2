#pragma once
// The monotonic clock that the platform's waits and rate limits measure by.

// Milliseconds since an arbitrary start, never set back: for deadlines and intervals.
long long monotonic_ms();
