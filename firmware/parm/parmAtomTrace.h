// Text dumps of parameter traffic in the server's trace: parameter atoms and
// responses, data containers, the tune and decision cycle atoms, and DSP
// parameter sets. Both functions only read; every word they read lies inside
// the atom's own ulLen, so a short or lying atom prints less, never more.
#pragma once

#include <cstdint>

// Prints `atom` at level + 1 by its type (header word 1). Parameter atoms and
// data containers print each setpoint-block word in four columns: sP the
// atom's setpoint block (word 25 + w), aL its readback block (410 + w), oP and
// rB word 25 + w of `second` and `third`. A column whose atom is missing or
// too short for the word shows 0 (the server's own 410-word setpoint and
// readback atoms have no readback block), so that every line keeps its
// numeric form for the scripts that read the metadata output.
void traceParameterAtom(int level, const uint32_t* atom, const uint32_t* second,
                        const uint32_t* third);

// Prints a DSP parameter set atom (type 26 or 30) at level + 1, with its
// experiment records when the last set built carried experiments.
void traceDSPAtom(int level, const uint32_t* dspAtom);
