#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "WordBank.h"

namespace drill {
namespace {

WordBank Filled()
{
    WordBank bank;
    FillWordBank(bank);
    return bank;
}

// Code points of a UTF-8 string; the bank holds well-formed UTF-8 only.
std::vector<char32_t> CodePoints(const std::string& s)
{
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = s[i];
        const int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t cp = len == 1 ? c : c & (0x7F >> len);
        for (int k = 1; k < len; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(cp);
        i += len;
    }
    return out;
}

// The boundaries of every block hold the right entries.
TEST(WordBank, BlockBoundaries)
{
    const WordBank bank = Filled();
    const std::vector<std::pair<int, std::string>> expected = {
        {0, "a"},      {25, "z"},         {26, "1"},       {35, "0"},     {36, "able"},
        {135, "zip"},  {136, "たれんと"}, {235, "いくら"}, {236, "海岸"}, {335, "野菜"},
        {79, "mount"}, {80, "magnetic"},  {152, "げーむ"}, {246, "東京"},
    };
    for (const auto& [index, word] : expected)
        EXPECT_EQ(bank[index], word) << "index " << index;
}

// Every entry is non-empty, unique and of its block's kind.
TEST(WordBank, EntriesFitTheirBlocks)
{
    const WordBank bank = Filled();
    EXPECT_EQ(std::set<std::string>(bank.begin(), bank.end()).size(), bank.size());
    for (int i = 0; i < 26; ++i)
        EXPECT_EQ(bank[i], std::string(1, static_cast<char>('a' + i)));
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(bank[DigitsFirst + i], std::to_string((i + 1) % 10));
    for (int i = EnglishFirst; i < KanaFirst; ++i) {
        const std::string& w = bank[i];
        EXPECT_TRUE(w.size() >= 3 && w.size() <= 8) << w;
        EXPECT_TRUE(std::all_of(w.begin(), w.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
            << w;
    }
    for (int i = KanaFirst; i < KanjiFirst; ++i) {
        const auto cps = CodePoints(bank[i]);
        EXPECT_TRUE(cps.size() >= 2 && cps.size() <= 4) << bank[i];
        for (char32_t cp : cps)
            EXPECT_TRUE((cp >= 0x3041 && cp <= 0x3096) || cp == 0x30FC) << bank[i];
    }
    for (int i = KanjiFirst; i < WordBankSize; ++i) {
        const auto cps = CodePoints(bank[i]);
        EXPECT_TRUE(cps.size() == 1 || cps.size() == 2) << bank[i];
        for (char32_t cp : cps)
            EXPECT_TRUE(cp >= 0x4E00 && cp <= 0x9FFF) << bank[i];
    }
}

// Each draw reads the clock exactly once, and the same time of day gives the same draw.
TEST(DrawIndex, ReseedsFromTheClockBeforeEveryDraw)
{
    int readings = 0;
    std::uint32_t now = 12345;
    const TimeOfDay clock = [&] {
        ++readings;
        return now;
    };
    const int first = DrawIndex(100, clock);
    EXPECT_EQ(DrawIndex(100, clock), first);
    EXPECT_EQ(readings, 2);
    std::set<int> seen;
    for (now = 0; now < 50; ++now)
        seen.insert(DrawIndex(100, clock));
    EXPECT_GT(seen.size(), 25u) << "consecutive milliseconds must not repeat one draw";
}

// Over consecutive milliseconds every value of the range comes up equally often (chi-square).
TEST(DrawIndex, UniformOverItsRange)
{
    for (int n : {1, 2, 7, 26, 36, 99, 100}) {
        std::vector<int> counts(n);
        const int perValue = 2000;
        std::uint32_t now = 8 * 3600 * 1000;
        const TimeOfDay clock = [&] { return now++; };
        for (int k = 0; k < n * perValue; ++k) {
            const int v = DrawIndex(n, clock);
            ASSERT_GE(v, 0);
            ASSERT_LT(v, n);
            ++counts[v];
        }
        double chi2 = 0;
        for (int c : counts)
            chi2 += (c - perValue) * double(c - perValue) / perValue;
        // Far beyond the 99.9th percentile for n − 1 degrees of freedom.
        const double bound = n - 1 + 6 * std::sqrt(2.0 * std::max(1, n - 1)) + 10;
        EXPECT_LT(chi2, bound) << "n = " << n;
    }
}

TEST(DrawIndex, EmptyRangeYieldsZero)
{
    const TimeOfDay clock = [] { return 7u; };
    EXPECT_EQ(DrawIndex(0, clock), 0);
    EXPECT_EQ(DrawIndex(-3, clock), 0);
}

// Each question kind draws from its block only and reaches both ends of it.
TEST(DrawForMode, StaysInsideItsBlock)
{
    struct Case
    {
        QuestionKind kind;
        int first;
        int last;
    };
    const Case cases[] = {{QuestionKind::Letters, 0, 25},
                          {QuestionKind::LettersDigits, 0, 35},
                          {QuestionKind::English, 36, 135},
                          {QuestionKind::Kana, 136, 235},
                          {QuestionKind::Kanji, 236, 335}};
    for (const Case& c : cases) {
        std::uint32_t now = 0;
        const TimeOfDay clock = [&] { return now++; };
        int lo = WordBankSize, hi = -1;
        for (int k = 0; k < 20000; ++k) {
            const int index = DrawForMode(c.kind, clock);
            lo = std::min(lo, index);
            hi = std::max(hi, index);
        }
        EXPECT_EQ(lo, c.first) << "kind " << static_cast<int>(c.kind);
        EXPECT_EQ(hi, c.last) << "kind " << static_cast<int>(c.kind);
    }
}

} // namespace
} // namespace drill
