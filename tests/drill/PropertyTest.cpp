#include <random>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "Drill.h"
#include "FakeHost.h"

namespace drill::test {
namespace {

bool ValidPhase(int phase)
{
    return phase == PhaseIdle || phase == PhaseStartRequested || phase == PhaseCountdown3 ||
           phase == PhaseCountdown2 || (phase >= 1 && phase <= 51);
}

void CheckInvariants(const Drill& drill, const FakeHost& host)
{
    static const std::set<std::string> captions = {
        "スタート", "ストップ", "1秒",  "2秒",  "3秒",  "4秒", "5秒",
        "10問",     "20問",     "30問", "40問", "50問", "英",  "英数",
        "英単",     "かな",     "漢字", "復習", "OFF",  "ON1", "ON2"};
    static const std::set<std::string> countdown = {"(3秒前)", "(2秒前)", "(1秒前)", ""};
    const DrillState& s = drill.State();

    ASSERT_TRUE(ValidPhase(s.Phase)) << s.Phase;
    ASSERT_GE(s.MissCount, 0);
    ASSERT_LE(s.MissCount, MissedWordsCapacity);
    ASSERT_TRUE(s.MissedWords[0].empty()) << "slot 0 is never used";
    for (int i = 1; i <= MissedWordsCapacity; ++i) {
        ASSERT_EQ(s.MissedWords[i].empty(), i > s.MissCount) << "slot " << i;
    }
    ASSERT_GE(s.Score, 0);
    ASSERT_LE(s.Score, 100);
    ASSERT_TRUE(s.SecondsPerQuestion >= 1 && s.SecondsPerQuestion <= 5);
    ASSERT_TRUE(s.QuestionCount % 10 == 0 && s.QuestionCount >= 10 && s.QuestionCount <= 50);
    ASSERT_TRUE(s.SoundMode >= Cue::Off && s.SoundMode <= Cue::Beep);
    ASSERT_TRUE(s.DrillMode >= QuestionKind::Letters && s.DrillMode <= QuestionKind::Review);
    ASSERT_TRUE(s.DrillMode != QuestionKind::Review || s.MissCount > 0)
        << "review needs missed words";
    for (const auto& [button, caption] : host.view.captions) {
        ASSERT_TRUE(captions.count(caption)) << caption;
    }
    ASSERT_TRUE(countdown.count(host.view.question) || host.view.question == s.CurrentWord)
        << host.view.question;
    ASSERT_TRUE(host.view.score.empty() || host.view.score == std::to_string(s.Score) + "点");
    if (s.Phase >= 2 && s.Phase <= 51) {
        ASSERT_FALSE(s.CurrentWord.empty());
    }
}

// Random sequences of ticks, clicks, selector presses and answers of every sort never break
// the drill's invariants.
TEST(DrillProperty, RandomSequencesKeepTheInvariants)
{
    std::mt19937 rng(20261218);
    const std::string longAnswer(10000, 'a');
    const std::string answers[] = {"",         "a",
                                   "A",        " ",
                                   longAnswer, "\xff\xfe\x80",
                                   "\xe3\x81", "あ",
                                   "東京",     std::string("a\0b", 3)};
    for (int sequence = 0; sequence < 3000; ++sequence) {
        FakeHost host;
        std::uint32_t now = rng();
        Drill drill(host, [&] { return now += rng() % 3; });
        drill.ShowSettings();
        for (int step = 0; step < 300; ++step) {
            const unsigned op = rng() % 100;
            if (op < 55) {
                drill.Tick();
            } else if (op < 62) {
                drill.StartOrStop();
            } else if (op < 66) {
                drill.SelectSeconds();
            } else if (op < 72) {
                drill.SelectQuestionCount();
            } else if (op < 78) {
                drill.SelectKind();
            } else if (op < 81) {
                drill.SelectCue();
            } else if (op < 90) {
                host.view.answer = drill.State().CurrentWord;
            } else if (op < 98) {
                host.view.answer = answers[rng() % std::size(answers)];
            } else {
                host.refusedIntervals.clear();
                if (rng() % 2)
                    host.refusedIntervals.insert(1000 * (1 + rng() % 5));
            }
            CheckInvariants(drill, host);
            if (::testing::Test::HasFatalFailure()) {
                ADD_FAILURE() << "sequence " << sequence << ", step " << step << ", op " << op;
                return;
            }
        }
    }
}

} // namespace
} // namespace drill::test
