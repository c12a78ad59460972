// The random generator shared by the sweep and the intros.
#include "shell/lumo5.h"

static DWORD RandomSeed = 1;

WORD NextRandom(void)
{
    RandomSeed = RandomSeed * 214013UL + 2531011UL;
    return (WORD)((RandomSeed >> 16) & 0x7FFF);
}

void SeedRandom(WORD seed)
{
    RandomSeed = seed;
}
