#pragma once

class ResultTable;

// Figure 16: "同时检查" with the default number of checks at once over 1,000
// sites, each its own *.localhost server on one loopback server answering
// after 200 ms: the round's wall time against its ideal, the recheck gap, the
// per-server pacing read from the server's log, the UI timer's worst delay,
// the resident memory during the round and how long a site that goes down
// takes to ring with one failure and with the default settings; then 10,000
// sites, two on each name, at the most checks at once, over four loopback
// servers: the round, the recheck gap, the pacing and the UI timer.
namespace ParallelBench {
void run(ResultTable& table);
}
