#pragma once

#include <cstdint>
#include <string>

// Small text helpers shared by the commands. Texts are byte strings; only the blank
// (code 32) counts as white space here.

// S without its leading and trailing blanks; tabs and other characters stay.
std::string TrimSpaces(const std::string& S);

// S cut or filled with blanks to exactly Width characters; empty when Width <= 0.
std::string PadRight(const std::string& S, int32_t Width);

// Count copies of C; empty when Count <= 0.
std::string RepeatChar(char C, int32_t Count);

// Count blanks; empty when Count <= 0.
std::string SpaceString(int32_t Count);

// A copy of A when Condition holds, else a copy of B.
template <typename T> T ChooseVariant(bool Condition, const T& A, const T& B) {
    return Condition ? A : B;
}
