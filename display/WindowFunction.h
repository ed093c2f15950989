// Window tables for the spectrum analyser: rectangular, triangular, Hamming, Blackman-Harris
// (three and four terms), Hann, three Gaussians and sine, by type number 0 to 9. Any other type
// gives a table of zeros.
#pragma once

namespace qh {

class CWindowFunction {
public:
    // Writes nSize values of window nType to pdTable; does nothing for a null table or nSize <= 0.
    void Fill(double* pdTable, int nSize, int nType) const;
};

}  // namespace qh
