// The isotope grouper: turns peaks in ascending m/z into isotope clusters.
// Its peak record is what the chromatogram tracker hands on.
#pragma once

class IsotopeGrouper {
  public:
    // One input peak, owned by the caller's vector.
    struct Peak {
        double MZ = 0.0; // <= 0: ignored
        double Height = 0.0;
        int ID = 0; // the caller's identifier (the engine: row in pg_PeakLoc), not negative
        int Z = 0;  // written by the search: the charge of the peak's cluster
    };
};
