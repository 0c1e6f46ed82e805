#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Drill.h"
#include "FakeHost.h"

namespace drill::test {
namespace {

class DrillRun : public ::testing::Test
{
protected:
    FakeHost host;
    FakeClock clock;
    Drill drill{host, [this] { return clock(); }};

    const DrillState& State() const { return drill.State(); }

    // Click start and tick through the countdown, up to "(1秒前)".
    void CountDown()
    {
        drill.StartOrStop();
        for (int i = 0; i < 3; ++i)
            drill.Tick();
    }

    // Leave `answer(item)` in the box when each item's time runs out, for `items` items.
    void Answer(int items, const std::function<std::string(const std::string&)>& answer)
    {
        for (int i = 0; i < items; ++i) {
            host.view.answer = answer(State().CurrentWord);
            drill.Tick();
        }
    }

    // A whole run from the click to the score; `correct(k)` says whether item k (from 0) is
    // answered right.
    void Run(const std::function<bool(int)>& correct)
    {
        CountDown();
        drill.Tick();
        for (int k = 0; State().Phase != PhaseIdle; ++k) {
            host.view.answer = correct(k) ? State().CurrentWord : std::string("?");
            drill.Tick();
            ASSERT_LT(k, 100) << "the run never ended";
        }
    }
    void RunWithMisses(int misses)
    {
        Run([misses](int k) { return k >= misses; });
    }

    void SetQuestionCount(int count)
    {
        while (State().QuestionCount != count)
            drill.SelectQuestionCount();
    }
    void SetKind(QuestionKind kind)
    {
        for (int i = 0; State().DrillMode != kind; ++i) {
            ASSERT_LT(i, 12) << "kind " << static_cast<int>(kind) << " is not offered";
            drill.SelectKind();
        }
    }
    std::vector<std::string> Missed() const
    {
        return {State().MissedWords.begin() + 1,
                State().MissedWords.begin() + 1 + State().MissCount};
    }
};

// The initial settings are those a new program starts with.
TEST_F(DrillRun, StartsIdleWithTheInitialSettings)
{
    const DrillState& s = State();
    EXPECT_EQ(s.SecondsPerQuestion, 2);
    EXPECT_EQ(s.QuestionCount, 10);
    EXPECT_EQ(s.DrillMode, QuestionKind::Letters);
    EXPECT_EQ(s.SoundMode, Cue::Off);
    EXPECT_EQ(s.Phase, 255);
    EXPECT_EQ(s.CorrectCount, 0);
    EXPECT_EQ(s.MissCount, 0);
    EXPECT_EQ(s.PickIndex, 0);
    EXPECT_EQ(s.Score, 0);
    EXPECT_TRUE(s.CurrentWord.empty());
    drill.ShowSettings();
    EXPECT_EQ(host.Caption(Button::StartStop), "スタート");
    EXPECT_EQ(host.Caption(Button::Seconds), "2秒");
    EXPECT_EQ(host.Caption(Button::Questions), "10問");
    EXPECT_EQ(host.Caption(Button::Kind), "英");
    EXPECT_EQ(host.Caption(Button::Cue), "OFF");
}

// A run with the initial settings, tick by tick: the exact texts and intervals in order.
TEST_F(DrillRun, WholeRunWritesTheWindowInOrder)
{
    drill.Tick();
    drill.StartOrStop();
    EXPECT_TRUE(host.log.empty()) << "the start shows with the next tick, not the click";
    std::vector<std::string> expected = {"caption ストップ", "score ",           "question (3秒前)",
                                         "question (2秒前)", "question (1秒前)", "interval 2000"};
    for (int i = 0; i < 4; ++i)
        drill.Tick();
    expected.push_back("question " + State().CurrentWord);
    for (int item = 1; item <= 10; ++item) {
        host.view.answer = item <= 7 ? State().CurrentWord : "x";
        drill.Tick();
        expected.push_back("clear");
        if (item < 10)
            expected.push_back("question " + State().CurrentWord);
    }
    for (const char* line : {"score 70点", "interval 1000", "question ", "caption スタート"})
        expected.push_back(line);
    EXPECT_EQ(host.log, expected);
    EXPECT_EQ(State().Phase, PhaseIdle);
    EXPECT_EQ(State().Score, 70);
    EXPECT_EQ(host.focusRequests, 10);
    drill.Tick();
    EXPECT_EQ(host.log.size(), expected.size()) << "an idle tick writes nothing";
}

// Phase walks 243, 241, 240, 1, 2 … n + 1 and back to 255.
TEST_F(DrillRun, PhaseFollowsTheRun)
{
    drill.StartOrStop();
    std::vector<int> phases = {State().Phase};
    while (State().Phase != PhaseIdle) {
        drill.Tick();
        phases.push_back(State().Phase);
    }
    const std::vector<int> expected = {243, 241, 240, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 255};
    EXPECT_EQ(phases, expected);
}

// Only an exact, whole-string match is correct; a wrong answer records the word.
TEST_F(DrillRun, GradingIsExact)
{
    struct Case
    {
        const char* name;
        std::function<std::string(const std::string&)> answer;
        bool correct;
    };
    const Case cases[] = {
        {"exact", [](const std::string& w) { return w; }, true},
        {"upper case",
         [](const std::string& w) { return std::string(1, char(w[0] - 32)) + w.substr(1); }, false},
        {"trailing space", [](const std::string& w) { return w + " "; }, false},
        {"leading space", [](const std::string& w) { return " " + w; }, false},
        {"empty", [](const std::string&) { return std::string(); }, false},
        {"doubled", [](const std::string& w) { return w + w; }, false},
        {"prefix", [](const std::string& w) { return w.substr(0, w.size() - 1); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost h;
        Drill d(h, [this] { return clock(); });
        while (d.State().DrillMode != QuestionKind::English)
            d.SelectKind();
        d.StartOrStop();
        for (int i = 0; i < 4; ++i)
            d.Tick();
        const std::string word = d.State().CurrentWord;
        h.view.answer = c.answer(word);
        d.Tick();
        EXPECT_EQ(d.State().CorrectCount, c.correct ? 1 : 0);
        EXPECT_EQ(d.State().MissCount, c.correct ? 0 : 1);
        EXPECT_EQ(d.State().MissedWords[1], c.correct ? "" : word);
        EXPECT_EQ(h.view.answer, "") << "the box is emptied after grading";
    }
}

// Kana and kanji items are compared as whole UTF-8 strings.
TEST_F(DrillRun, KanjiItemNeedsBothCharacters)
{
    SetKind(QuestionKind::Kanji);
    CountDown();
    drill.Tick();
    const std::string word = State().CurrentWord;
    ASSERT_GE(word.size(), 3u);
    host.view.answer = word.substr(0, 3);
    drill.Tick();
    EXPECT_EQ(State().CorrectCount, word.size() == 3 ? 1 : 0);
    host.view.answer = State().CurrentWord;
    drill.Tick();
    EXPECT_EQ(State().CorrectCount, word.size() == 3 ? 2 : 1);
}

// Text left in the box before the start, or typed during the countdown, is part of the first
// answer; the box is not emptied at the start.
TEST_F(DrillRun, TextFromTheCountdownCountsForTheFirstItem)
{
    host.view.answer = "ab";
    CountDown();
    EXPECT_EQ(host.view.answer, "ab");
    drill.Tick();
    host.view.answer += State().CurrentWord;
    drill.Tick();
    EXPECT_EQ(State().CorrectCount, 0);
    EXPECT_EQ(State().MissCount, 1);
}

// The score is the whole percentage, remainder dropped.
TEST_F(DrillRun, ScoreTable)
{
    struct Case
    {
        int questions;
        int correct;
        const char* shown;
    };
    const Case cases[] = {{10, 7, "70点"},  {10, 10, "100点"}, {10, 0, "0点"},   {50, 29, "58点"},
                          {30, 1, "3点"},   {30, 2, "6点"},    {20, 13, "65点"}, {40, 39, "97点"},
                          {50, 49, "98点"}, {30, 29, "96点"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        SetQuestionCount(c.questions);
        Run([&](int k) { return k < c.correct; });
        EXPECT_EQ(host.view.score, c.shown);
        EXPECT_EQ(State().Score, 100 * c.correct / c.questions);
    }
    for (int q = 10; q <= 50; q += 10)
        for (int c = 0; c <= q; ++c)
            EXPECT_EQ(ScorePercent(c, q), (c * 100) / q);
}

// A word missed twice stands twice in the list, in the order missed.
TEST_F(DrillRun, MissedWordsInOrderWithRepeats)
{
    clock.step = 0; // the same time of day draws the same item every time
    SetKind(QuestionKind::English);
    RunWithMisses(3);
    const std::string word = State().CurrentWord;
    EXPECT_EQ(Missed(), (std::vector<std::string>{word, word, word}));
    EXPECT_EQ(State().MissedWords[0], "");
}

// The list survives a finished run and is emptied when the next kind 1–5 run shows its first
// item, not at the click; stopping during that countdown keeps it.
TEST_F(DrillRun, MissedWordsEmptiedAtTheFirstItemOfTheNextRun)
{
    RunWithMisses(4);
    ASSERT_EQ(State().MissCount, 4);
    CountDown();
    EXPECT_EQ(State().MissCount, 4);
    drill.StartOrStop();
    EXPECT_EQ(State().MissCount, 4) << "stopping during the countdown keeps the list";
    CountDown();
    drill.Tick();
    EXPECT_EQ(State().MissCount, 0);
    for (const auto& w : State().MissedWords)
        EXPECT_EQ(w, "");
}

// A review run draws only missed words, keeps the list and appends its own misses.
TEST_F(DrillRun, ReviewDrawsFromTheMissedWordsAndAppends)
{
    SetKind(QuestionKind::Kana);
    RunWithMisses(3);
    const std::vector<std::string> before = Missed();
    SetKind(QuestionKind::Review);
    CountDown();
    drill.Tick();
    EXPECT_EQ(State().MissCount, 3) << "a review start keeps the list";
    std::vector<std::string> expected = before;
    for (int k = 0; k < 10; ++k) {
        EXPECT_NE(std::find(before.begin(), before.end(), State().CurrentWord), before.end());
        EXPECT_EQ(State().CurrentWord, State().MissedWords[State().PickIndex]);
        EXPECT_GE(State().PickIndex, 1);
        EXPECT_LE(State().PickIndex, State().MissCount);
        const bool miss = k % 2 == 0;
        if (miss)
            expected.push_back(State().CurrentWord);
        host.view.answer = miss ? "" : State().CurrentWord;
        drill.Tick();
    }
    EXPECT_EQ(State().Phase, PhaseIdle);
    EXPECT_EQ(Missed(), expected) << "correct answers stay, new misses are appended";
    EXPECT_EQ(host.view.score, "50点");
}

// Pressing start and then stop before the next tick leaves the window as it was.
TEST_F(DrillRun, StartThenStopBeforeATickChangesNothing)
{
    Run([](int k) { return k < 5; });
    const FakeHost::View before = host.view;
    const int restarts = host.periodRestarts;
    drill.StartOrStop();
    drill.StartOrStop();
    EXPECT_EQ(host.view, before);
    EXPECT_EQ(host.periodRestarts, restarts);
    EXPECT_EQ(State().Phase, PhaseIdle);
}

// Stopping during the countdown empties its text and restores the caption; the score of the
// last run is already gone, since the countdown empties it.
TEST_F(DrillRun, StopDuringTheCountdown)
{
    Run([](int k) { return k < 5; });
    drill.StartOrStop();
    drill.Tick();
    drill.Tick();
    EXPECT_EQ(host.view.question, "(2秒前)");
    drill.StartOrStop();
    EXPECT_EQ(host.view.question, "");
    EXPECT_EQ(host.Caption(Button::StartStop), "スタート");
    EXPECT_EQ(host.view.score, "");
    EXPECT_EQ(State().Phase, PhaseIdle);
}

// Stopping while items are up: back to idle at 1000 ms; counts, list, box and score stay.
TEST_F(DrillRun, StopDuringItems)
{
    CountDown();
    drill.Tick();
    Answer(3, [](const std::string& w) { return w == "a" ? "b" : "a"; });
    host.view.answer = "half";
    const int correct = State().CorrectCount;
    drill.StartOrStop();
    EXPECT_EQ(State().Phase, PhaseIdle);
    EXPECT_EQ(host.view.interval, 1000);
    EXPECT_EQ(host.view.question, "");
    EXPECT_EQ(host.view.answer, "half");
    EXPECT_EQ(host.view.score, "");
    EXPECT_EQ(State().CorrectCount, correct);
    EXPECT_EQ(State().MissCount, 3);
    drill.Tick();
    EXPECT_EQ(State().Phase, PhaseIdle);
}

// The pace is read when the first item is shown: a change during the countdown sets this run's
// pace, a later change waits for the next run.
TEST_F(DrillRun, SecondsReadAtTheFirstItem)
{
    drill.StartOrStop();
    drill.Tick();
    drill.SelectSeconds(); // 3 s
    drill.Tick();
    drill.Tick();
    drill.Tick();
    EXPECT_EQ(host.view.interval, 3000);
    drill.SelectSeconds(); // 4 s
    Answer(3, [](const std::string& w) { return w; });
    EXPECT_EQ(host.view.interval, 3000);
    while (State().Phase != PhaseIdle)
        drill.Tick();
    CountDown();
    drill.Tick();
    EXPECT_EQ(host.view.interval, 4000);
}

// A change of kind during a run makes the next item come from the new kind.
TEST_F(DrillRun, KindChangeTakesEffectWithTheNextItem)
{
    CountDown();
    drill.Tick();
    EXPECT_LT(State().PickIndex, 26);
    SetKind(QuestionKind::Kanji);
    drill.Tick();
    EXPECT_GE(State().PickIndex, KanjiFirst);
}

// A raised question count lengthens the run in progress.
TEST_F(DrillRun, RaisingTheCountLengthensTheRun)
{
    CountDown();
    drill.Tick();
    Answer(5, [](const std::string& w) { return w; });
    drill.SelectQuestionCount(); // 20
    int items = 5;
    while (State().Phase != PhaseIdle) {
        host.view.answer = State().CurrentWord;
        drill.Tick();
        ++items;
    }
    EXPECT_EQ(items, 20);
    EXPECT_EQ(host.view.score, "100点");
}

// Lowering the count below the items already shown ends the run at the next grading, scored
// over the items actually graded: never a second lap, never above 100点.
TEST_F(DrillRun, LoweringTheCountBelowTheItemsShownEndsTheRun)
{
    SetQuestionCount(50);
    CountDown();
    drill.Tick();
    Answer(14, [](const std::string& w) { return w; }); // 15th item now up
    host.view.answer = "wrong";
    SetQuestionCount(10);
    drill.Tick();
    EXPECT_EQ(State().Phase, PhaseIdle);
    EXPECT_EQ(State().CorrectCount, 14);
    EXPECT_EQ(host.view.score, "93点"); // 14 of 15
    EXPECT_EQ(host.view.question, "");
    EXPECT_EQ(host.Caption(Button::StartStop), "スタート");
}

// With every slot taken a further miss still counts as wrong and is not recorded.
TEST_F(DrillRun, FullMissedWordListDropsFurtherMisses)
{
    SetQuestionCount(50);
    SetKind(QuestionKind::English);
    RunWithMisses(50);
    SetKind(QuestionKind::Review);
    RunWithMisses(50);
    EXPECT_EQ(State().MissCount, MissedWordsCapacity);
    EXPECT_EQ(host.view.score, "0点");
    EXPECT_FALSE(State().MissedWords[99].empty());
}

// With the cue on, it sounds with the countdown and with every item; off, the run is silent;
// a change during the run changes the very next cue.
TEST_F(DrillRun, CueSoundsWithTheCountdownAndEveryItem)
{
    Run([](int) { return true; });
    EXPECT_EQ(host.waves + host.beeps, 0);
    drill.SelectCue(); // ON1, previews once
    EXPECT_EQ(host.waves, 1);
    Run([](int) { return true; });
    EXPECT_EQ(host.waves, 1 + 1 + 10);
    EXPECT_EQ(host.beeps, 0);
    CountDown();
    drill.Tick();
    drill.SelectCue(); // ON2, previews once
    const int waves = host.waves;
    drill.Tick();
    EXPECT_EQ(host.waves, waves);
    EXPECT_EQ(host.beeps, 2);
}

// A refused timer ends the step in progress: at the first item the list stays and nothing is
// shown; at the end the score shows but the run is not reset.
TEST_F(DrillRun, RefusedTimerEndsTheStep)
{
    RunWithMisses(2);
    host.refusedIntervals = {2000};
    CountDown();
    drill.Tick();
    EXPECT_EQ(State().Phase, PhaseCountdown1);
    EXPECT_EQ(State().MissCount, 2);
    EXPECT_EQ(host.view.question, "(1秒前)");

    host.refusedIntervals.clear();
    drill.Tick();
    Answer(9, [](const std::string& w) { return w; });
    host.refusedIntervals = {1000};
    host.view.answer = State().CurrentWord;
    drill.Tick();
    EXPECT_EQ(host.view.score, "100点");
    EXPECT_EQ(State().Phase, 11);
    EXPECT_NE(host.view.question, "");
    EXPECT_EQ(host.Caption(Button::StartStop), "ストップ");
}

} // namespace
} // namespace drill::test
