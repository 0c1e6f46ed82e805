#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace drill {

// The built-in practice items, in five consecutive blocks. WordBank.cpp checks each block's
// list against its count at compile time.
inline constexpr int LetterCount = 26;   // "a" … "z"
inline constexpr int DigitCount = 10;    // "1" … "9", "0"
inline constexpr int EnglishCount = 100; // English words
inline constexpr int KanaCount = 100;    // hiragana words
inline constexpr int KanjiCount = 100;   // kanji words

inline constexpr int LettersFirst = 0;
inline constexpr int DigitsFirst = LettersFirst + LetterCount;
inline constexpr int EnglishFirst = DigitsFirst + DigitCount;
inline constexpr int KanaFirst = EnglishFirst + EnglishCount;
inline constexpr int KanjiFirst = KanaFirst + KanaCount;
inline constexpr int WordBankSize = KanjiFirst + KanjiCount;
static_assert(WordBankSize == 336);

using WordBank = std::array<std::string, WordBankSize>;

// Assigns every entry, index 0 first.
void FillWordBank(WordBank& bank);

// Milliseconds since local midnight; DrawIndex re-seeds from it before every draw.
using TimeOfDay = std::function<std::uint32_t()>;
std::uint32_t SystemTimeOfDay();

// A uniform integer in 0 … n − 1, drawn after re-seeding from the clock. Draws are with
// replacement. n < 1 yields 0.
int DrawIndex(int n, const TimeOfDay& clock);

// The question kinds, numbered as the kind button steps through them. The first five draw from
// the bank; Review draws from the words the user missed.
enum class QuestionKind
{
    Letters = 1,
    LettersDigits,
    English,
    Kana,
    Kanji,
    Review
};

// An index into the bank for the five kinds that draw from it; Review draws a letter here.
int DrawForMode(QuestionKind kind, const TimeOfDay& clock);

} // namespace drill
