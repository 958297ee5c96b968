#pragma once
// velmo-fit's retry of a failed routing on a larger device.

namespace velmo_fit {

// The retries of this run's command line so far (a retry's --device is
// not the user's choice).
int routing_retries_done();
// Counts one more retry for the run about to start.
void count_routing_retry();

// The columns of the device a failed routing is tried again on: a tenth
// larger than `columns` (at least a column, at most the largest device),
// or 0 when none follows: the device was chosen, it is the largest, or
// the retries are spent. The router is told here whether one follows
// (`can_run_again`: no input is a FIFO): a routing that has one gives up
// as soon as its negotiation stalls.
int retry_columns(bool device_chosen, int columns, bool can_run_again);

}  // namespace velmo_fit
