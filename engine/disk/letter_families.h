// letter_families.h --- predicted drive letters of families 1-4, 6 and 7
#pragma once

#include <cstdint>
#include <vector>

namespace volcore {

class da_computer;
class stddisk;

// Letter info bits.
inline constexpr uint32_t kLetterFirstPhase = 0x1;  // given in the first phase of a BIOS-ordered family
inline constexpr uint32_t kLetterBeyondChs = 0x2;   // the system cannot reach the partition by CHS

// Families 1, 2, 3, 4, 6 and 7 for every partition of the computer's disks
// (families 0 and 5 come first, with the model refresh).
void assignFamilies(da_computer* computer);
// One family over `disks` from `counter` on (phases 1-3 as the family has them).
void assignFamily(int family, uint8_t& counter, const std::vector<stddisk*>& disks, bool firstPhase);

}  // namespace volcore
