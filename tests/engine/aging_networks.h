#pragma once
// Two small networks for runs of water age over their hydraulics: one that
// ages its water over two days, one whose first step cannot be solved.

namespace hydra {

// A pumped source, a draining two-compartment tank and a pattern, so that
// flows reverse, segments merge and the tank mixes over two days.
const char* const agingNetwork = R"([JUNCTIONS]
J1 15 0
J2 60 150 P1
J3 40 100 P1
J4 55 80 P1
[RESERVOIRS]
R1 20
[TANKS]
T1 180 10 2 25 40 0
[PIPES]
P1 R1 J1 50 16 130 0 CV
P2 J1 J4 2000 12 120 0 Open
P3 J4 T1 1500 12 120 0 Open
P4 J2 J4 1000 8 110 0 Open
P5 J3 J4 800 6 110 0 Open
P6 J1 J2 900 8 110 0 Open
P7 J1 J3 700 6 110 0 Open
[PUMPS]
PU1 R1 J1 HEAD C1
[CURVES]
C1 1500 250
[PATTERNS]
P1 0.5 1.3 1.0 1.2 0.4 1.6
[MIXING]
T1 2COMP 0.4
[OPTIONS]
Units GPM
Quality Age
[TIMES]
Duration 48:00
Hydraulic Timestep 1:00
Quality Timestep 0:05
Pattern Timestep 2:00
[END]
)";

// J3 and J4 have demands and no way to a source: the first step is
// ill-conditioned. J3's initial quality would show if the age run had been
// initialised.
const char* const cutOffNetwork = R"([JUNCTIONS]
J1 10 5
J3 10 5
J4 10 5
[RESERVOIRS]
R1 50
[PIPES]
P1 R1 J1 100 10 100 0 Open
P2 J3 J4 100 10 100 0 Open
[QUALITY]
J3 7.5
[OPTIONS]
Quality Age
[TIMES]
Duration 24:00
Hydraulic Timestep 1:00
[END]
)";

}  // namespace hydra
