#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace drill {

// The built-in practice items, in five consecutive blocks.
inline constexpr int WordBankSize = 336;
inline constexpr int LettersFirst = 0;  // "a" … "z"
inline constexpr int DigitsFirst = 26;  // "1" … "9", "0"
inline constexpr int EnglishFirst = 36; // 100 English words
inline constexpr int KanaFirst = 136;   // 100 hiragana words
inline constexpr int KanjiFirst = 236;  // 100 kanji words

using WordBank = std::array<std::string, WordBankSize>;

// Assigns every entry, index 0 first.
void FillWordBank(WordBank& bank);

// Milliseconds since local midnight; DrawIndex re-seeds from it before every draw.
using TimeOfDay = std::function<std::uint32_t()>;
std::uint32_t SystemTimeOfDay();

// A uniform integer in 0 … n − 1, drawn after re-seeding from the clock. Draws are with
// replacement. n < 1 yields 0.
int DrawIndex(int n, const TimeOfDay& clock);

// An index into the bank for question kinds 1 to 5 (letters, letters and digits, English, kana,
// kanji); any other kind draws a letter.
int DrawForMode(int mode, const TimeOfDay& clock);

} // namespace drill
