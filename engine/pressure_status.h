#pragma once
// The pressure status of each outflow junction, read from the state a
// solution ends in: 2 when its head is below PMinimum and it delivers and
// leaks nothing, 3 when it delivers its whole required demand from its full
// pressure on (Pcritical, or a ramp's top where that lies higher), 4
// otherwise. The statuses report a solution; they do not steer it.

namespace hydra {

struct model;

// Reads every outflow junction's status; returns how many changed.
int checkPddStatus(model& m);

}  // namespace hydra
