#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Drill.h"
#include "FakeHost.h"
#include "SpokenForms.h"
#include "WordBank.h"

namespace drill::test {
namespace {

// The characters of a UTF-8 string, each as its own string.
std::vector<std::string> Characters(const std::string& s)
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < s.size();) {
        const auto lead = static_cast<unsigned char>(s[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        out.push_back(s.substr(i, length));
        i += length;
    }
    return out;
}

char32_t CodePoint(const std::string& c)
{
    const auto lead = static_cast<unsigned char>(c[0]);
    char32_t cp = c.size() == 1 ? lead : lead & (0x7F >> c.size());
    for (std::size_t k = 1; k < c.size(); ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(c[k]) & 0x3F);
    return cp;
}

// Hiragana, katakana with the long-vowel mark, the Japanese full stop and comma, and a space:
// what a Japanese voice reads without a dictionary.
bool IsKanaText(const std::string& text)
{
    if (text.empty())
        return false;
    for (const std::string& c : Characters(text)) {
        const char32_t cp = CodePoint(c);
        const bool kana = (cp >= 0x3041 && cp <= 0x3096) || (cp >= 0x30A1 && cp <= 0x30FC);
        if (!kana && cp != 0x3001 && cp != 0x3002 && cp != U' ')
            return false;
    }
    return true;
}

WordBank Filled()
{
    WordBank bank;
    FillWordBank(bank);
    return bank;
}

std::vector<std::string> Split(const std::string& text, const std::string& by)
{
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(by, from)) != std::string::npos; from = at + by.size())
        parts.push_back(text.substr(from, at - from));
    parts.push_back(text.substr(from));
    return parts;
}

// Every caption a selector can choose is said in kana, as a Japanese speaker says it.
TEST(SpokenForms, CaptionsAsSaid)
{
    const struct
    {
        std::string shown;
        std::string said;
    } rows[] = {
        {SecondsCaption(1), "いちびょう"},
        {SecondsCaption(2), "にびょう"},
        {SecondsCaption(3), "さんびょう"},
        {SecondsCaption(4), "よんびょう"},
        {SecondsCaption(5), "ごびょう"},
        {QuestionsCaption(10), "じゅうもん"},
        {QuestionsCaption(20), "にじゅうもん"},
        {QuestionsCaption(30), "さんじゅうもん"},
        {QuestionsCaption(40), "よんじゅうもん"},
        {QuestionsCaption(50), "ごじゅうもん"},
        {KindCaption(QuestionKind::Letters), "えい"},
        {KindCaption(QuestionKind::LettersDigits), "えいすう"},
        {KindCaption(QuestionKind::English), "えいたん"},
        {KindCaption(QuestionKind::Kana), "かな"},
        {KindCaption(QuestionKind::Kanji), "かんじ"},
        {KindCaption(QuestionKind::Review), "ふくしゅう"},
        {CueCaption(Cue::Off), "オフ"},
        {CueCaption(Cue::Wave), "オンいち"},
        {CueCaption(Cue::Beep), "オンに"},
    };
    std::map<std::string, std::string> said;
    for (int s = 1; s <= 5; ++s)
        said[SecondsCaption(s)] = SpokenSeconds(s);
    for (int n = 10; n <= 50; n += 10)
        said[QuestionsCaption(n)] = SpokenQuestionCount(n);
    for (int k = 1; k <= 6; ++k)
        said[KindCaption(static_cast<QuestionKind>(k))] = SpokenKind(static_cast<QuestionKind>(k));
    for (Cue cue : {Cue::Off, Cue::Wave, Cue::Beep})
        said[CueCaption(cue)] = SpokenCue(cue);
    ASSERT_EQ(said.size(), std::size(rows));
    for (const auto& row : rows)
        EXPECT_EQ(said[row.shown], row.said) << row.shown;
}

// Scores are said with 点's sound changes: いってん, はってん, じゅってん after a ten.
TEST(SpokenForms, ScoresAsSaid)
{
    const std::map<int, std::string> rows = {
        {0, "れいてん"},
        {1, "いってん"},
        {2, "にてん"},
        {3, "さんてん"},
        {4, "よんてん"},
        {5, "ごてん"},
        {6, "ろくてん"},
        {7, "ななてん"},
        {8, "はってん"},
        {9, "きゅうてん"},
        {10, "じゅってん"},
        {11, "じゅういってん"},
        {18, "じゅうはってん"},
        {20, "にじゅってん"},
        {30, "さんじゅってん"},
        {41, "よんじゅういってん"},
        {58, "ごじゅうはってん"},
        {66, "ろくじゅうろくてん"},
        {70, "ななじゅってん"},
        {80, "はちじゅってん"},
        {94, "きゅうじゅうよんてん"},
        {99, "きゅうじゅうきゅうてん"},
        {100, "ひゃくてん"},
    };
    for (const auto& [score, said] : rows)
        EXPECT_EQ(SpokenScore(score), said) << score;
    std::set<std::string> all;
    for (int score = 0; score <= 100; ++score) {
        EXPECT_TRUE(IsKanaText(SpokenScore(score))) << score << ": " << SpokenScore(score);
        all.insert(SpokenScore(score));
    }
    EXPECT_EQ(all.size(), 101u) << "two scores said alike";
}

// Every text the drill can say is kana, but for the letters, digits and English words, which
// are said as they are.
TEST(SpokenForms, EveryTextIsKanaButLatinItems)
{
    const WordBank bank = Filled();
    for (int i = 0; i < WordBankSize; ++i) {
        const std::string said = SpokenItem(bank[i]);
        if (i < KanjiFirst) {
            EXPECT_EQ(said, bank[i]);
        }
        if (i >= KanaFirst) {
            EXPECT_TRUE(IsKanaText(said)) << i << " " << bank[i] << ": " << said;
        }
    }
    EXPECT_TRUE(IsKanaText(SpokenCountdown));
    for (int s = 1; s <= 5; ++s)
        EXPECT_TRUE(IsKanaText(SpokenSeconds(s)));
    for (int n = 10; n <= 50; n += 10)
        EXPECT_TRUE(IsKanaText(SpokenQuestionCount(n)));
    for (int k = 1; k <= 6; ++k)
        EXPECT_TRUE(IsKanaText(SpokenKind(static_cast<QuestionKind>(k))));
    for (Cue cue : {Cue::Off, Cue::Wave, Cue::Beep})
        EXPECT_TRUE(IsKanaText(SpokenCue(cue)));
}

// A kanji item is its reading, then one description per character, each "word の reading";
// a character is described the same way in every item.
TEST(SpokenForms, KanjiItemDescribesEachCharacter)
{
    const WordBank bank = Filled();
    std::map<std::string, std::string> told;
    const struct
    {
        std::string item;
        std::string said;
    } rows[] = {
        {"需要", "じゅよう。ひつじゅひんの じゅ、かなめの よう"},
        {"紙", "かみ。てがみの かみ"},
        {"札幌", "さっぽろ。おさつの さつ、ほろばしゃの ほろ"},
        {"水素", "すいそ。すいようびの すい、すなおの そ"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(SpokenItem(row.item), row.said);
    for (int i = KanjiFirst; i < WordBankSize; ++i) {
        const std::vector<std::string> halves = Split(SpokenItem(bank[i]), "。");
        ASSERT_EQ(halves.size(), 2u) << bank[i];
        EXPECT_FALSE(halves[0].empty()) << bank[i] << " has no reading";
        const std::vector<std::string> characters = Characters(bank[i]);
        const std::vector<std::string> descriptions = Split(halves[1], "、");
        ASSERT_EQ(descriptions.size(), characters.size()) << bank[i];
        for (std::size_t c = 0; c < characters.size(); ++c) {
            const std::vector<std::string> parts = Split(descriptions[c], "の ");
            EXPECT_EQ(parts.size(), 2u) << bank[i] << ": " << descriptions[c];
            const auto [at, fresh] = told.emplace(characters[c], descriptions[c]);
            EXPECT_EQ(at->second, descriptions[c]) << characters[c] << " told two ways";
        }
    }
    std::set<std::string> descriptions;
    for (const auto& [character, description] : told)
        descriptions.insert(description);
    EXPECT_EQ(descriptions.size(), told.size()) << "two characters told alike";
}

// No two kanji items sound alike: 紙 and 神, or 化学 and 科学, would be heard the same by
// reading alone.
TEST(SpokenForms, KanjiItemsSoundDistinct)
{
    const WordBank bank = Filled();
    std::map<std::string, std::string> itemBySaid;
    for (int i = KanjiFirst; i < WordBankSize; ++i) {
        const auto [at, fresh] = itemBySaid.emplace(SpokenItem(bank[i]), bank[i]);
        EXPECT_TRUE(fresh) << bank[i] << " and " << at->second << " are both said " << at->first;
    }
    EXPECT_EQ(itemBySaid.size(), static_cast<std::size_t>(KanjiCount));
}

// What the drill hands to the screen reader is the spoken form of what it shows, for every kind
// of item.
TEST(SpokenForms, DrillAnnouncesTheSpokenForm)
{
    for (QuestionKind kind :
         {QuestionKind::Letters, QuestionKind::LettersDigits, QuestionKind::English,
          QuestionKind::Kana, QuestionKind::Kanji, QuestionKind::Review}) {
        FakeHost host;
        FakeClock clock;
        clock.step = 7919;
        Drill drill{host, [&clock] { return clock(); }};
        // A first run of kanji, all missed, gives the review something to draw from.
        for (int pass = 0; pass < 2; ++pass) {
            const QuestionKind wanted = pass == 0 ? QuestionKind::Kanji : kind;
            while (drill.State().DrillMode != wanted)
                drill.SelectKind();
            while (drill.State().QuestionCount != 50)
                drill.SelectQuestionCount();
            host.announced.clear();
            drill.StartOrStop();
            std::vector<std::string> expected;
            for (int k = 0; k < 60 && (k == 0 || drill.State().Phase != PhaseIdle); ++k) {
                const std::size_t before = host.announced.size();
                drill.Tick();
                if (host.announced.size() == before)
                    continue;
                ASSERT_EQ(host.announced.size(), before + 1);
                const int phase = drill.State().Phase;
                expected.push_back(phase == PhaseIdle         ? SpokenScore(drill.State().Score)
                                   : phase == PhaseCountdown3 ? std::string(SpokenCountdown)
                                                              : SpokenItem(host.view.question));
            }
            EXPECT_EQ(host.announced.size(), 52u) << KindCaption(kind);
            EXPECT_EQ(host.announced, expected) << KindCaption(kind);
        }
    }
}

} // namespace
} // namespace drill::test
